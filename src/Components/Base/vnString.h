// Narrow and wide strings.
//
// CString is a string of bytes (UTF-8 text inside the system); IString is a string of 32-bit
// characters with a cached narrow form for file-system and C-library calls. Both are values that own
// their text alone and hold a single pointer to their storage, so containers may move them byte by
// byte. Lengths, positions and counts are 32-bit; -1 means "no position" in search results and "all
// remaining characters" when given as a count.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "Base/vnTextConversion.h"
#include "Base/vnTypeUtil.h"
#include "Base/vnVector.h"

namespace vnString {

// Runs the calling thread in a UTF-8 character locale ("C" otherwise) until the scope ends, so a C
// formatter converts %ls/%s text as UTF-8 whatever the process locale is; never changes that locale.
class Utf8Scope {
public:
    Utf8Scope();
    ~Utf8Scope();
    Utf8Scope(const Utf8Scope&) = delete;
    Utf8Scope& operator=(const Utf8Scope&) = delete;

private:
    void* mPrevious;  // the thread's locale_t before the scope
};

class String {
public:
    virtual ~String() = 0;
    virtual bool isEmpty() const { return length() == 0; }
    virtual bool empty() const { return isEmpty(); }
    virtual int32_t length() const = 0;
    virtual int32_t firstIndex() const { return 0; }
    virtual int32_t lastIndex() const {
        const int32_t n = length();
        return n == 0 ? 0 : n - 1;
    }
    virtual int32_t capacity() const = 0;
    // Reserves room for n characters; returns the capacity afterwards.
    virtual int32_t reserve(int32_t n) = 0;
    virtual int32_t max_size() const = 0;

protected:
    String() = default;
    String(const String&) = default;
    String& operator=(const String&) = default;
};

class CString final : public String {
public:
    CString();
    CString(const CString& other);
    CString(CString&& other) noexcept;
    CString(const char* text);  // null gives the empty string
    CString(const char* text, int32_t length);
    CString(int32_t count, char c);
    explicit CString(char c);
    // Bytes of other from position, at most count (-1: to the end).
    CString(const CString& other, int32_t position, int32_t count);
    // Concatenation of a and b.
    CString(const CString& a, const CString& b);
    ~CString() override;

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text) { return assign(text); }
    CString& assign(const char* text);

    bool isEmpty() const override { return mText->empty(); }
    int32_t length() const override { return static_cast<int32_t>(mText->size()); }
    int32_t capacity() const override;
    int32_t reserve(int32_t n) override;
    int32_t max_size() const override;

    virtual CString& append(const CString& other);
    CString& operator+=(const CString& other) { return append(other); }
    CString& operator+=(char c);
    CString& operator+=(const char* text);  // null appends nothing

    const char* c_str() const { return mText->c_str(); }

    // Byte-wise comparison of the unsigned bytes, then the shorter first.
    int compare(const CString& other) const;
    int compare(const char* other) const;
    bool equals(const char* other) const { return compare(other) == 0; }
    bool operator<(const CString& other) const { return compare(other) < 0; }
    bool operator>(const CString& other) const { return compare(other) > 0; }
    bool operator==(const CString& other) const { return compare(other) == 0; }
    bool operator!=(const CString& other) const { return compare(other) != 0; }

    void erase(int32_t position, int32_t count = -1);
    int32_t find(char c, int32_t from = 0) const;
    int32_t rfind(char c, int32_t from = -1) const;
    void toUpper();

    // printf-style formatting into the string; returns the new length, or -1 on failure (the text
    // is then left as it was; an empty result counts as failure).
    int32_t format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int32_t vformat(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

private:
    std::string* mText;
};

class IString final : public String {
public:
    // The text and its cached narrow form.
    struct Record {
        std::wstring text;
        bool stale = true;  // narrow must be rebuilt before use
        int32_t mode = 0;   // conversion mode of the narrow form last built
        std::string narrow;
        int32_t loss = 0;  // 0 undetermined, 1 nothing lost, 2 characters replaced
    };

    IString();
    IString(const IString& other);  // up to other's first zero character
    IString(IString&& other) noexcept;
    IString(const wchar_t* text);  // null gives the empty string
    explicit IString(wchar_t c);
    IString(const IString& other, int32_t position, int32_t count);
    IString(const IString& a, const IString& b);
    // Converted from narrow (UTF-8) text; null text gives the empty string and a true flag.
    IString(const char* text, int32_t mode = kConvertPlain, bool* complete = nullptr);
    explicit IString(const CString& text, int32_t mode = kConvertPlain, bool* complete = nullptr);
    ~IString() override;

    IString& operator=(const IString& other);
    IString& operator=(IString&& other) noexcept;
    IString& assign(const char* text, int32_t mode = kConvertPlain, bool* complete = nullptr);
    IString& assign(const CString& text, int32_t mode = kConvertPlain, bool* complete = nullptr);

    bool isEmpty() const override { return mImpl->text.empty(); }
    int32_t length() const override { return static_cast<int32_t>(mImpl->text.size()); }
    int32_t capacity() const override;
    int32_t reserve(int32_t n) override;
    int32_t max_size() const override;

    virtual IString& append(const IString& other);
    IString& operator+=(const IString& other) { return append(other); }
    IString& operator+=(wchar_t c);
    IString& insert(int32_t position, wchar_t c);
    IString& prepend(wchar_t c) { return insert(0, c); }

    const wchar_t* c_str() const { return mImpl->text.c_str(); }
    wchar_t operator[](int32_t index) const { return mImpl->text[static_cast<size_t>(index)]; }

    // Character-wise comparison of the code values, then the shorter first.
    int compare(const IString& other) const;
    int compareNoCase(const IString& other) const;
    bool operator<(const IString& other) const { return compare(other) < 0; }
    bool operator==(const IString& other) const { return compare(other) == 0; }
    bool operator!=(const IString& other) const { return compare(other) != 0; }

    IString& erase(int32_t position, int32_t count = -1);
    IString& stripLeading(wchar_t c);
    int32_t find(const IString& needle, int32_t from = 0) const;
    int32_t find(wchar_t c, int32_t from = 0) const;
    int32_t rfind(wchar_t c, int32_t from = -1) const;

    // Formatting with the C library's wide directives: %s takes narrow (UTF-8) text, %ls or %S wide
    // text. A narrow format is converted to wide text first. Returns the new length or -1.
    int32_t format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int32_t vformat(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    int32_t vformat(const wchar_t* format, va_list args);

    // The narrow form (UTF-8), converted at most once per change of text and mode.
    const char* asCString(bool* complete = nullptr) const;
    const char* asCStringWith(int32_t mode, bool* complete = nullptr) const;
    int32_t narrowSize() const;  // narrow bytes plus terminator (mode kConvertMarked)
    // A copy of the narrow form from malloc; the caller frees it with free().
    char* newCString(int32_t mode, bool* complete = nullptr) const;
    void setFromNarrow(const char* text, int32_t mode, bool* complete = nullptr);
    void updateNarrow(int32_t mode, bool* complete = nullptr) const;

    // Number of narrow-form conversions so far by all strings (for tests and benchmarks).
    static uint64_t narrowBuildCount();

private:
    void changed() {
        mImpl->stale = true;
        mImpl->loss = 0;
    }

    Record* mImpl;
};

// Pieces of text between separators (see the .cpp for the exact rules). Without keepSeparators an
// empty piece stands for a separator at the start or one that follows another, unless skipEmpty;
// with keepSeparators every separator is a piece of its own.
vn::vector<CString> splitWithChar(const CString& text, char separator, bool skipEmpty, bool keepSeparators);
// The splitting itself, which some callers use by this name; built for CString and char.
template <class S, class C>
vn::vector<S> _doSplitWithChar(S const& text, C separator, bool skipEmpty, bool keepSeparators);
extern template vn::vector<CString> _doSplitWithChar<CString, char>(const CString&, char, bool, bool);

// The C library's lower case of a wide character (Unicode-aware, independent of the process locale).
wchar_t lowerChar(wchar_t c);
// The C library's upper case of a byte in the process locale, reduced to 8 bits.
char upperChar(char c);

}  // namespace vnString

namespace vn {

// Both strings hold one pointer to their storage besides the vtable pointer: moving their bytes is safe.
template <>
struct is_trivially_relocatable<vnString::CString> : std::true_type {};
template <>
struct is_trivially_relocatable<vnString::IString> : std::true_type {};

// Signed or unsigned decimal text of a 64-bit value in one of 3 per-thread buffer slots of 28 bytes;
// valid until the same slot is written again.
const char* printInt64(int64_t value, int slot = 0);
const char* printUInt64(uint64_t value, int slot = 0);
// Decimal at the start of text (leading white space skipped); 0 when there is none.
int64_t scanInt64(const char* text);
uint64_t scanUInt64(const char* text);

// Formatted print into buffer; the length only when 0 <= length < size - 1, otherwise -1.
// Character conversions (%ls in narrow, %s in wide formats) are UTF-8; numbers use the "C" form.
int32_t vsnprintf(char* buffer, int32_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int32_t vswprintf(wchar_t* buffer, int32_t size, const wchar_t* format, va_list args);
// After -1 from vsnprintf or vswprintf, given the errno it left: true when a larger buffer cannot
// help (an encoding or format error, not a short buffer).
bool formatFailedForGood(int error);

}  // namespace vn
