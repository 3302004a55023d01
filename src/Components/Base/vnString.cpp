/*
 * Implements a byte string class over std::string and a wide one over std::wstring, plus
 * formatting, splitting and integer print and scan helpers. Formatting runs through a growing
 * buffer with the thread's locale switched to UTF-8, except that wide formats with a narrow %s are
 * walked directive by directive. The wide class also caches a narrow form of its text, and
 * updateNarrow reuses it while the record is not stale, so code that edits the text calls
 * changed() afterwards. Each string owns one heap object, and moves swap or refill these so that
 * neither side is left with a null pointer.
 */
#include "Base/vnString.h"

#include <locale.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <vector>

namespace vnString {

namespace {

// A locale whose character type is UTF-8 and whose other categories are "C". Formatting and wide
// case mapping run in it per call (uselocale), so text is UTF-8 whatever the process locale is and
// numbers keep the "C" form; the process locale itself is never changed.
locale_t utf8Locale() {
    // Created once, on first use, and kept for the life of the process. The names are tried in
    // order because systems spell this locale differently. If none exists the result is null, and
    // callers then stay in the current locale.
    static const locale_t loc = [] {
        for (char const* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
        }
        return static_cast<locale_t>(nullptr);
    }();
    return loc;
}

// Puts errno back when the scope ends. The formatting loops set errno to 0 and the scan functions
// may set it on overflow, and neither change should reach the caller.
class ErrnoKeeper {
public:
    ErrnoKeeper() : mSaved(errno) {}
    ~ErrnoKeeper() { errno = mSaved; }

private:
    int mSaved;
};

constexpr int32_t kFirstBuffer = 256;
constexpr int32_t kBufferStep = 1024;

// Formats into a buffer of 256 characters, growing by 1024 while the text does not fit. args is
// copied for every attempt: a va_list that has been consumed must not be reused. An encoding or
// overflow error ends the attempts at once, since a larger buffer cannot cure it.
template <class Ch, class Print>
int32_t formatInto(std::basic_string<Ch>& out, int64_t maxSize, const Ch* format, va_list args, Print print) {
    if (!format) return -1;
    ErrnoKeeper keepErrno;
    int64_t size = kFirstBuffer;
    for (;;) {
        std::unique_ptr<Ch[]> buffer(new Ch[static_cast<size_t>(size)]);
        va_list attempt;
        va_copy(attempt, args);
        // Cleared so that the value read after the call belongs to this attempt. A leftover EILSEQ
        // from earlier code would otherwise look like a permanent failure and stop the growth at
        // the first buffer that is too small.
        errno = 0;
        const int32_t result = print(buffer.get(), static_cast<int32_t>(size), format, attempt);
        const int error = errno;
        va_end(attempt);
        if (result > 0) {
            out.assign(buffer.get(), static_cast<size_t>(result));
            return result;
        }
        // An empty result counts as failure and leaves out unchanged, so a format that yields no
        // characters returns -1 rather than 0. IString::vformat follows the same rule on its other
        // path.
        if (result == 0) return -1;
        if (vn::formatFailedForGood(error)) return -1;
        // Stops before the buffer could pass maxSize. The sizes run 256, 1280, 2304 and so on;
        // with a maxSize of 2000 the second attempt is the last, since 2000 - 1280 = 720 is no
        // more than one step. Callers pass a limit clamped to INT32_MAX, which keeps the cast of
        // size to int32_t in range.
        if (maxSize - size <= kBufferStep) return -1;
        size += kBufferStep;
    }
}

int32_t clampToInt32(size_t n) {
    return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

// The conventions both string classes share, over their standard string (std::string or
// std::wstring). Positions past the end are clamped: std::string would throw and end the process.
size_t clampedPosition(int32_t position, size_t size) {
    // For a text of 4 characters, position 10 becomes 4 (the end) and position -3 becomes 0.
    return position < 0 ? 0 : std::min(static_cast<size_t>(position), size);
}

// -1 (any negative count) means "all remaining".
size_t countOrAll(int32_t count) { return count < 0 ? std::string::npos : static_cast<size_t>(count); }

int32_t foundAt(size_t p) { return p == std::string::npos ? -1 : static_cast<int32_t>(p); }

// A negative start means the beginning, and a start past the end finds nothing, since the standard
// find accepts such positions. Not found is -1.
template <class Text, class Needle>
int32_t findIn(const Text& t, const Needle& needle, int32_t from) {
    if (t.empty()) return -1;
    return foundAt(t.find(needle, from < 0 ? 0 : static_cast<size_t>(from)));
}

// Here from is the highest index that may match, and a negative value means the last character. In
// "abcabc", searching for 'b' from 3 gives 1, and from -1 gives 4.
template <class Text, class Ch>
int32_t rfindIn(const Text& t, Ch c, int32_t from) {
    if (t.empty()) return -1;
    return foundAt(t.rfind(c, from < 0 ? std::string::npos : static_cast<size_t>(from)));
}

// Returns whether anything was removed.
template <class Text>
bool eraseIn(Text& t, int32_t position, int32_t count) {
    const size_t before = t.size();
    if (before == 0) return false;
    t.erase(clampedPosition(position, before), countOrAll(count));
    // Comparing sizes catches both a zero count and a position at the end. IString::erase relies
    // on this to call changed() only after a real edit, so a no-op erase does not cost a rebuild
    // of the narrow form.
    return t.size() != before;
}

// A count of zero or less reserves nothing and just reports the current capacity, saturated at
// INT32_MAX.
template <class Text>
int32_t reserveIn(Text& t, int32_t n) {
    if (n > 0) t.reserve(static_cast<size_t>(n));
    return clampToInt32(t.capacity());
}

// Counts the conversion passes made by updateNarrow across all strings and threads. Relaxed
// ordering is enough because no other data is published through it.
std::atomic<uint64_t> sNarrowBuilds{0};

}  // namespace

// uselocale affects the calling thread alone and returns the locale it replaces, which the
// destructor reinstates. Without a UTF-8 locale nothing is switched and mPrevious stays null.
Utf8Scope::Utf8Scope() : mPrevious(utf8Locale() ? uselocale(utf8Locale()) : nullptr) {}

Utf8Scope::~Utf8Scope() {
    // A thread that had no locale of its own gets LC_GLOBAL_LOCALE back here. That handle is not
    // null, so this test skips the restore just when the constructor switched nothing.
    if (mPrevious) uselocale(static_cast<locale_t>(mPrevious));
}

String::~String() = default;

// ---------------------------------------------------------------------------------------------
// CString

CString::CString() : mText(new std::string) {}

CString::CString(const CString& other) : String(other), mText(new std::string(*other.mText)) {}

// Moves the contents into a fresh std::string instead of taking the pointer, so other keeps a live
// object and can still be assigned to or read.
CString::CString(CString&& other) noexcept : String(other), mText(new std::string(std::move(*other.mText))) {}

CString::CString(const char* t) : mText(t ? new std::string(t) : new std::string) {}

// Copies exactly length bytes, zero bytes included. A null pointer or a length of zero or less
// gives an empty string.
CString::CString(const char* t, int32_t length)
    : mText(t && length > 0 ? new std::string(t, static_cast<size_t>(length)) : new std::string) {}

CString::CString(int32_t count, char c)
    : mText(new std::string(count > 0 ? static_cast<size_t>(count) : 0, c)) {}

CString::CString(char c) : mText(new std::string(1, c)) {}

// Substring with clamped bounds: a position past the end gives an empty string, and a negative
// count takes the rest. Zero bytes inside the range are kept, unlike in the matching IString
// constructor.
CString::CString(const CString& other, int32_t position, int32_t count)
    : mText(
          new std::string(*other.mText, clampedPosition(position, other.mText->size()), countOrAll(count))) {}

// Reserving the combined size first means the two appends need no further allocation.
CString::CString(const CString& a, const CString& b) : mText(new std::string) {
    mText->reserve(a.mText->size() + b.mText->size());
    mText->append(*a.mText).append(*b.mText);
}

CString::~CString() { delete mText; }

CString& CString::operator=(const CString& other) {
    if (this != &other) *mText = *other.mText;
    return *this;
}

// Swapping hands this string's old text to other, which frees it when destroyed or reused. Nothing
// is allocated, and moving a string onto itself changes nothing.
CString& CString::operator=(CString&& other) noexcept {
    std::swap(mText, other.mText);
    return *this;
}

// Null clears the text, because std::string::assign must not be given a null pointer.
CString& CString::assign(const char* t) {
    if (t)
        mText->assign(t);
    else
        mText->clear();
    return *this;
}

int32_t CString::capacity() const { return clampToInt32(mText->capacity()); }

int32_t CString::reserve(int32_t n) { return reserveIn(*mText, n); }

int32_t CString::max_size() const { return clampToInt32(mText->max_size()); }

CString& CString::append(const CString& other) {
    mText->append(*other.mText);  // std::string handles appending to itself
    return *this;
}

CString& CString::operator+=(char c) {
    mText->push_back(c);
    return *this;
}

CString& CString::operator+=(const char* t) {
    if (t) mText->append(t);
    return *this;
}

int CString::compare(const CString& other) const { return mText->compare(*other.mText); }

int CString::compare(const char* other) const { return mText->compare(other ? other : ""); }

void CString::erase(int32_t position, int32_t count) { eraseIn(*mText, position, count); }

int32_t CString::find(char c, int32_t from) const { return findIn(*mText, c, from); }

int32_t CString::rfind(char c, int32_t from) const { return rfindIn(*mText, c, from); }

void CString::toUpper() {
    for (char& c : *mText) c = upperChar(c);
}

int32_t CString::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int32_t result = vformat(fmt, args);
    va_end(args);
    return result;
}

int32_t CString::vformat(const char* fmt, va_list args) {
    // The text is replaced only after printing has succeeded in a separate buffer. So a failed
    // call keeps the old text, and an argument may point into this very string, as in
    // s.format("%s!", s.c_str()).
    if (formatInto<char>(*mText, max_size(), fmt, args, vn::vsnprintf) < 0) return -1;
    return length();
}

// Wide formatting whose narrow %s arguments are decoded by the project's UTF-8 decoder, not by
// the C library's multibyte conversion: that accepts sequences past U+10FFFF which the narrow
// form later cannot encode. The format is walked directive by directive; each directive is
// printed on its own with its argument, a narrow %s as %ls of the decoded text.
namespace wideformat {

enum class Size { Default, Char, Short, Long, LongLong, IntMax, SizeT, PtrDiff, LongDouble };

// One conversion of the format, stored as offsets into it. For L"a%5.*lsb", begin is 1, lengthAt
// 5, end 7, stars 1, size Long and conversion 's'.
struct Directive {
    size_t begin = 0;  // at '%'
    size_t end = 0;    // after the conversion character
    // Where the length modifier starts, or the conversion character if there is none. The text
    // before it holds the flags, width and precision, which format() keeps when it replaces the
    // rest with "ls".
    size_t lengthAt = 0;
    int stars = 0;  // '*' width and precision, each an int argument before the value
    Size size = Size::Default;
    wchar_t conversion = 0;
};

// The directive at format[at] (a '%'); false for forms this walker does not handle
// (positional arguments, unknown conversions).
bool parse(const wchar_t* format, size_t at, Directive& d) {
    d = Directive();
    d.begin = at;
    size_t i = at + 1;
    while (std::wcschr(L"-+ #0'I", format[i]) && format[i] != 0) ++i;
    if (format[i] == L'*') {
        ++d.stars;
        ++i;
    } else {
        while (format[i] >= L'0' && format[i] <= L'9') ++i;
    }
    if (format[i] == L'.') {
        ++i;
        if (format[i] == L'*') {
            ++d.stars;
            ++i;
        } else {
            while (format[i] >= L'0' && format[i] <= L'9') ++i;
        }
    }
    // In "%1$d" the digits have just been skipped as if they were a width, so the '$' turns up
    // here. Positional arguments cannot be fetched in the walker's strict left-to-right order.
    if (format[i] == L'$') return false;
    d.lengthAt = i;
    switch (format[i]) {
        case L'h':
            d.size = format[i + 1] == L'h' ? Size::Char : Size::Short;
            i += d.size == Size::Char ? 2 : 1;
            break;
        case L'l':
            d.size = format[i + 1] == L'l' ? Size::LongLong : Size::Long;
            i += d.size == Size::LongLong ? 2 : 1;
            break;
        case L'q':
        case L'L':
            d.size = format[i] == L'L' ? Size::LongDouble : Size::LongLong;
            ++i;
            break;
        case L'j':
            d.size = Size::IntMax;
            ++i;
            break;
        case L'z':
        case L'Z':
            d.size = Size::SizeT;
            ++i;
            break;
        case L't':
            d.size = Size::PtrDiff;
            ++i;
            break;
        default:
            break;
    }
    d.conversion = format[i];
    // wcschr also matches the terminating zero, so a format that ends inside a directive needs the
    // separate test for 0. Without it, end would point past the terminator and the caller's scan
    // would leave the string.
    if (d.conversion == 0 || !std::wcschr(L"diouxXcsCSpfFeEgGaAnm%", d.conversion)) return false;
    // Accepts just the plain "%%". A percent conversion with flags, width or length, such as
    // "%5%", sends the whole format to the C library.
    if (d.conversion == L'%' && (i != at + 1)) return false;
    d.end = i + 1;
    return true;
}

// Prints one directive and appends the result. swprintf reports a buffer that is too small only as
// a negative value without the needed length, so the size grows blindly by four (256, 1024, 4096)
// up to 2^28 characters. An empty result is a success here, since a single piece such as an empty
// %s may well print nothing.
bool appendPrinted(std::wstring& out, const wchar_t* spec, auto... arguments) {
    ErrnoKeeper keepErrno;
    for (size_t size = 256; size <= (size_t(1) << 28); size *= 4) {
        std::unique_ptr<wchar_t[]> buffer(new wchar_t[size]);
        errno = 0;
        int result;
        {
            Utf8Scope utf8;
            result = std::swprintf(buffer.get(), size, spec, arguments...);
        }
        if (result >= 0) {
            out.append(buffer.get(), static_cast<size_t>(result));
            return true;
        }
        if (vn::formatFailedForGood(errno)) return false;
    }
    return false;
}

// Formats into out; false when the text cannot be formatted.
bool format(std::wstring& out, const wchar_t* format, const std::vector<Directive>& directives,
            va_list args) {
    // Start of the format text not yet copied. For L"n=%s;" the loop appends "n=" and then the
    // argument, and the append after the loop adds the final ";".
    size_t literal = 0;
    for (const Directive& d : directives) {
        out.append(format + literal, d.begin - literal);
        literal = d.end;
        if (d.conversion == L'%') {
            out += L'%';
            continue;
        }
        // A copy of this directive alone, because swprintf needs a zero-terminated format and must
        // not see the directives that follow.
        std::wstring spec(format + d.begin, d.end - d.begin);
        int star[2] = {0, 0};
        // Width and precision given as '*' precede their value in the argument list, so they have
        // to be read before it. Taking them later would shift every following argument.
        for (int s = 0; s < d.stars; ++s) star[s] = va_arg(args, int);
        // Passes the star values along with the argument, since the spec still contains its '*'
        // characters. For "%*.*f" called with 8, 2 and x, the spec receives 8, 2 and x in that
        // order.
        auto emit = [&](auto value) {
            if (d.stars == 0) return appendPrinted(out, spec.c_str(), value);
            if (d.stars == 1) return appendPrinted(out, spec.c_str(), star[0], value);
            return appendPrinted(out, spec.c_str(), star[0], star[1], value);
        };
        bool ok = true;
        const bool isLong = d.size == Size::Long;
        // Each va_arg type has to match what the caller passed, or this and the later arguments
        // are misread. The length modifier therefore selects the type, while the spec keeps that
        // modifier for swprintf.
        switch (d.conversion) {
            case L'd':
            case L'i':
                switch (d.size) {
                    case Size::Long:
                        ok = emit(va_arg(args, long));
                        break;
                    case Size::LongLong:
                        ok = emit(va_arg(args, long long));
                        break;
                    case Size::IntMax:
                        ok = emit(va_arg(args, intmax_t));
                        break;
                    case Size::SizeT:
                        ok = emit(va_arg(args, ssize_t));
                        break;
                    case Size::PtrDiff:
                        ok = emit(va_arg(args, ptrdiff_t));
                        break;
                    // Char and short arguments arrive promoted to int, so they are fetched as int;
                    // the "hh" or "h" still in the spec makes swprintf narrow them.
                    default:
                        ok = emit(va_arg(args, int));
                        break;
                }
                break;
            case L'o':
            case L'u':
            case L'x':
            case L'X':
                switch (d.size) {
                    case Size::Long:
                        ok = emit(va_arg(args, unsigned long));
                        break;
                    case Size::LongLong:
                        ok = emit(va_arg(args, unsigned long long));
                        break;
                    case Size::IntMax:
                        ok = emit(va_arg(args, uintmax_t));
                        break;
                    case Size::SizeT:
                        ok = emit(va_arg(args, size_t));
                        break;
                    case Size::PtrDiff:
                        ok = emit(va_arg(args, ptrdiff_t));
                        break;
                    default:
                        ok = emit(va_arg(args, unsigned int));
                        break;
                }
                break;
            case L'c':
                ok = isLong ? emit(va_arg(args, wint_t)) : emit(va_arg(args, int));
                break;
            case L'C':
                ok = emit(va_arg(args, wint_t));
                break;
            case L'S':
                ok = emit(va_arg(args, const wchar_t*));
                break;
            case L's':
                if (isLong) {
                    ok = emit(va_arg(args, const wchar_t*));
                } else {
                    const char* narrow = va_arg(args, const char*);
                    // Cuts the spec before its length modifier and finishes it as a wide string
                    // conversion: "%-10hs" becomes "%-10ls". Width and precision are kept and
                    // apply to the decoded wide characters.
                    spec.resize(d.lengthAt - d.begin);
                    spec += L"ls";
                    if (!narrow) {
                        ok = emit(static_cast<const wchar_t*>(nullptr));
                    } else {
                        // The decoded text has to stay alive until emit has printed it, hence a
                        // named local rather than a pointer taken from a temporary.
                        const IString decoded(narrow, kConvertPlain);
                        ok = emit(decoded.c_str());
                    }
                }
                break;
            case L'p':
                ok = emit(va_arg(args, void*));
                break;
            case L'n': {
                void* target = va_arg(args, void*);
                // The count covers the whole output so far. It cannot be left to swprintf, which
                // sees one directive at a time and would store 0.
                const auto written = static_cast<long long>(out.size());
                switch (d.size) {
                    case Size::Char:
                        *static_cast<signed char*>(target) = static_cast<signed char>(written);
                        break;
                    case Size::Short:
                        *static_cast<short*>(target) = static_cast<short>(written);
                        break;
                    case Size::Long:
                        *static_cast<long*>(target) = static_cast<long>(written);
                        break;
                    case Size::LongLong:
                        *static_cast<long long*>(target) = written;
                        break;
                    case Size::IntMax:
                        *static_cast<intmax_t*>(target) = written;
                        break;
                    case Size::SizeT:
                        *static_cast<size_t*>(target) = static_cast<size_t>(written);
                        break;
                    case Size::PtrDiff:
                        *static_cast<ptrdiff_t*>(target) = written;
                        break;
                    default:
                        *static_cast<int*>(target) = static_cast<int>(written);
                        break;
                }
                break;
            }
            case L'm':
                ok = appendPrinted(out, spec.c_str());
                break;
            // A float argument arrives promoted to double, and "%lf" means the same as "%f", so
            // only the L modifier changes the type to fetch.
            default:  // floating point
                ok =
                    d.size == Size::LongDouble ? emit(va_arg(args, long double)) : emit(va_arg(args, double));
                break;
        }
        if (!ok) return false;
    }
    out.append(format + literal);
    return true;
}

// The directives of format when it has a narrow %s and every directive is one the walker
// handles; empty otherwise (the C library then formats the whole text).
std::vector<Directive> narrowStringDirectives(const wchar_t* format) {
    std::vector<Directive> directives;
    bool narrowString = false;
    for (size_t i = 0; format[i] != 0; ++i) {
        if (format[i] != L'%') continue;
        Directive d;
        if (!parse(format, i, d)) return {};
        if (d.conversion == L's' && d.size != Size::Long) narrowString = true;
        directives.push_back(d);
        // Together with the loop's ++i this resumes right after the directive. In L"%%s" the
        // second '%' is thereby not taken as the start of a "%s".
        i = d.end - 1;
    }
    if (!narrowString) return {};
    return directives;
}

}  // namespace wideformat

// ---------------------------------------------------------------------------------------------
// IString

IString::IString() : mImpl(new Record) {}

// Copies through c_str(), so the copy ends at the first zero character, whereas operator= takes
// the whole text. The cached narrow form is not carried over.
IString::IString(const IString& other) : String(other), mImpl(new Record) {
    mImpl->text.assign(other.mImpl->text.c_str());
}

// Takes over the whole record and leaves other with the new empty one. The narrow cache moves
// along, so pointers obtained from asCString on other now belong to this string.
IString::IString(IString&& other) noexcept : String(other), mImpl(new Record) {
    std::swap(mImpl, other.mImpl);
}

IString::IString(const wchar_t* t) : mImpl(new Record) {
    if (t) mImpl->text.assign(t);
}

IString::IString(wchar_t c) : mImpl(new Record) { mImpl->text.assign(1, c); }

IString::IString(const IString& other, int32_t position, int32_t count) : mImpl(new Record) {
    const std::wstring& source = other.mImpl->text;
    const size_t from = clampedPosition(position, source.size());
    size_t n = std::min(countOrAll(count), source.size() - from);
    // The substring also ends at the first zero character in its range. With L"ab\0cd" (5
    // characters), position 0 and count -1 give "ab", while position 3 gives "cd".
    const size_t zero = source.find(L'\0', from);
    if (zero != std::wstring::npos && zero - from < n) n = zero - from;
    mImpl->text.assign(source, from, n);
}

IString::IString(const IString& a, const IString& b) : IString(a) { mImpl->text.append(b.mImpl->text); }

// Null text gives an empty string and counts as a complete conversion. It is handled here because
// setFromNarrow reports false for null.
IString::IString(const char* t, int32_t mode, bool* complete) : mImpl(new Record) {
    if (t)
        setFromNarrow(t, mode, complete);
    else if (complete)
        *complete = true;
}

IString::IString(const CString& t, int32_t mode, bool* complete) : mImpl(new Record) {
    setFromNarrow(t.c_str(), mode, complete);
}

IString::~IString() { delete mImpl; }

IString& IString::operator=(const IString& other) {
    if (this != &other) {
        mImpl->text = other.mImpl->text;
        changed();
    }
    return *this;
}

IString& IString::operator=(IString&& other) noexcept {
    std::swap(mImpl, other.mImpl);
    return *this;
}

IString& IString::assign(const char* t, int32_t mode, bool* complete) {
    // Converting into a temporary first means t may point into this string's own narrow cache. As
    // the temporary starts empty, an input that converts to nothing leaves this string empty
    // instead of keeping the old text.
    IString converted(t, mode, complete);
    return *this = std::move(converted);
}

IString& IString::assign(const CString& t, int32_t mode, bool* complete) {
    return assign(t.c_str(), mode, complete);
}

int32_t IString::capacity() const { return clampToInt32(mImpl->text.capacity()); }

int32_t IString::reserve(int32_t n) { return reserveIn(mImpl->text, n); }

int32_t IString::max_size() const { return clampToInt32(mImpl->text.max_size()); }

IString& IString::append(const IString& other) {
    mImpl->text.append(other.mImpl->text);
    changed();
    return *this;
}

IString& IString::operator+=(wchar_t c) {
    mImpl->text.push_back(c);
    changed();
    return *this;
}

// A position past the end appends and a negative one inserts at the front.
IString& IString::insert(int32_t position, wchar_t c) {
    mImpl->text.insert(clampedPosition(position, mImpl->text.size()), 1, c);
    changed();
    return *this;
}

int IString::compare(const IString& other) const {
    // Code values compared as unsigned so that the order does not depend on wchar_t's signedness.
    const std::wstring& a = mImpl->text;
    const std::wstring& b = other.mImpl->text;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const uint32_t x = static_cast<uint32_t>(a[i]);
        const uint32_t y = static_cast<uint32_t>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Whole texts, like compare: copies up to the first zero character would
// make "x\0a" equal "x\0b".
int IString::compareNoCase(const IString& other) const {
    IString a;
    IString b;
    a.mImpl->text = mImpl->text;
    b.mImpl->text = other.mImpl->text;
    // Ordering follows the lower-case values, which can differ from compare: L"B" against L"_"
    // gives 1 here (98 against 95), but compare gives -1 (66 against 95).
    for (wchar_t& c : a.mImpl->text) c = lowerChar(c);
    for (wchar_t& c : b.mImpl->text) c = lowerChar(c);
    return a.compare(b);
}

IString& IString::erase(int32_t position, int32_t count) {
    if (eraseIn(mImpl->text, position, count)) changed();
    return *this;
}

IString& IString::stripLeading(wchar_t c) {
    std::wstring& t = mImpl->text;
    // No other character found means the text consists of c alone, and all of it goes: stripping
    // '0' turns L"0042" into L"42" and L"000" into an empty text.
    const size_t keep = t.find_first_not_of(c);
    const size_t n = keep == std::wstring::npos ? t.size() : keep;
    if (n > 0) {
        t.erase(0, n);
        changed();
    }
    return *this;
}

int32_t IString::find(const IString& needle, int32_t from) const {
    // The standard find would report an empty needle as found at the start position; here it is
    // never found.
    if (needle.mImpl->text.empty()) return -1;
    return findIn(mImpl->text, needle.mImpl->text, from);
}

int32_t IString::find(wchar_t c, int32_t from) const { return findIn(mImpl->text, c, from); }

int32_t IString::rfind(wchar_t c, int32_t from) const { return rfindIn(mImpl->text, c, from); }

int32_t IString::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int32_t result = vformat(fmt, args);
    va_end(args);
    return result;
}

// Decodes the format itself to wide text and then shares the wide overload. The returned length
// therefore counts wide characters, not bytes.
int32_t IString::vformat(const char* fmt, va_list args) {
    if (!fmt) return -1;
    IString wideFormat(fmt, kConvertPlain);
    return vformat(wideFormat.c_str(), args);
}

int32_t IString::vformat(const wchar_t* fmt, va_list args) {
    // The result is built apart and swapped in at the end. On failure the old text stays, and
    // arguments may point at this string's text or its narrow form while they are being printed.
    std::wstring formatted;
    const std::vector<wideformat::Directive> directives =
        fmt ? wideformat::narrowStringDirectives(fmt) : std::vector<wideformat::Directive>();
    if (!directives.empty()) {
        va_list walk;
        // The walk consumes its argument list, so it works on a copy and args itself stays unread.
        va_copy(walk, args);
        const bool ok = wideformat::format(formatted, fmt, directives, walk);
        va_end(walk);
        if (!ok || formatted.empty()) return -1;
    } else if (formatInto<wchar_t>(formatted, max_size(), fmt, args, vn::vswprintf) < 0) {
        return -1;
    }
    mImpl->text.swap(formatted);
    changed();
    return length();
}

void IString::setFromNarrow(const char* t, int32_t mode, bool* complete) {
    if (complete) *complete = false;
    if (!t) return;
    // An empty input must clear the text, so it is dealt with before the size query, whose result
    // of 0 means leaving the text alone.
    if (t[0] == '\0') {
        if (!mImpl->text.empty()) {
            mImpl->text.clear();
            changed();
        }
        if (complete) *complete = true;
        return;
    }
    const bool marked = mode == kConvertMarked;
    auto convert = [&](wchar_t* destination, int32_t size, bool* flag) {
        return marked ? narrowToWideMarked(t, -1, destination, size, false, flag)
                      : narrowToWide(t, -1, destination, size, flag);
    };
    // The size query sets the flag as the conversion will; it gives 0 only for a lone byte-order
    // mark, where nothing was lost and the text stays as it was.
    const int32_t count = convert(nullptr, 0, complete);
    if (count == 0) return;
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[static_cast<size_t>(count) + 1]);
    const int32_t produced = convert(buffer.get(), count + 1, complete);
    if (produced != 0) {
        mImpl->text.assign(buffer.get(), static_cast<size_t>(produced));
        changed();
    }
}

// Brings the cached narrow text up to date for the given mode. Although const, it writes to the
// record, so two threads must not call it on the same string without a lock, even if both only
// read. In the record, loss is 0 while unknown, 1 for a complete conversion and 2 for a lossy one.
void IString::updateNarrow(int32_t mode, bool* complete) const {
    Record& r = *mImpl;
    const bool marked = mode == kConvertMarked;
    const wchar_t* t = r.text.c_str();
    const int32_t length = clampToInt32(r.text.size());
    auto convert = [&](char* destination, int32_t size, bool* flag) {
        return marked ? wideToNarrowMarked(t, length, destination, size, flag)
                      : wideToNarrow(t, length, destination, size, flag);
    };
    // The cache holds for one mode at a time. A first call without complete leaves loss at 0, a
    // second call in the same mode with complete runs the size query and stores 1 or 2, and a
    // third answers from the stored value.
    if (!r.stale && mode == r.mode) {
        if (complete && r.loss == 0) {
            // The bytes are current, only the loss is unknown: a size query with the flag tells it
            // and leaves the cached text (and pointers to it) alone.
            sNarrowBuilds.fetch_add(1, std::memory_order_relaxed);
            convert(nullptr, 0, complete);
            r.loss = *complete ? 1 : 2;
            return;
        }
        if (complete) *complete = r.loss == 1;
        return;
    }
    sNarrowBuilds.fetch_add(1, std::memory_order_relaxed);
    if (complete) *complete = false;
    r.loss = 0;
    if (r.text.empty()) {
        r.narrow.clear();
        r.loss = 1;
        if (complete) *complete = true;
    } else {
        const int32_t count = convert(nullptr, 0, nullptr);
        // Text that is not empty but converts to no bytes is a loss: the cached string is empty,
        // loss is 2, and complete keeps the false set above.
        if (count == 0) {
            r.narrow.clear();
            r.loss = 2;
        } else {
            // The cached string itself serves as the exactly sized buffer.
            r.narrow.resize(static_cast<size_t>(count) + 1);
            const int32_t produced = convert(r.narrow.data(), count + 1, complete);
            if (complete) r.loss = *complete ? 1 : 2;
            // Cuts off the spare place used during conversion: a count of 5 gives a buffer of 6,
            // and the string ends up with the number of bytes produced.
            r.narrow.resize(static_cast<size_t>(produced));
        }
    }
    // There is one cache for both modes, so alternating between them converts each time and
    // invalidates the pointers handed out before.
    r.mode = mode;
    r.stale = false;
}

const char* IString::asCString(bool* complete) const { return asCStringWith(kConvertMarked, complete); }

// The pointer belongs to this string and is good until the narrow text is next rebuilt or the
// string is destroyed. Copy the bytes if they must last longer.
const char* IString::asCStringWith(int32_t mode, bool* complete) const {
    updateNarrow(mode, complete);
    return mImpl->narrow.c_str();
}

// The size includes the terminating zero, so an empty text gives 1.
int32_t IString::narrowSize() const {
    updateNarrow(kConvertMarked);
    return clampToInt32(mImpl->narrow.size() + 1);
}

// The block comes from malloc and belongs to the caller, who must release it with free, not
// delete. It is null if the allocation fails.
char* IString::newCString(int32_t mode, bool* complete) const {
    updateNarrow(mode, complete);
    const size_t n = mImpl->narrow.size() + 1;
    char* block = static_cast<char*>(std::malloc(n));
    if (block) std::memcpy(block, mImpl->narrow.c_str(), n);
    return block;
}

uint64_t IString::narrowBuildCount() { return sNarrowBuilds.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------

// rest = text; while rest holds a separator at p: a piece before it (p > 0) is taken, and the
// separator is either kept as a piece of its own or dropped (an empty piece for a separator at the
// front unless skipEmpty); whatever remains after the last separator is the last piece.
template <class S, class C>
vn::vector<S> _doSplitWithChar(S const& text, C separator, bool skipEmpty, bool keepSeparators) {
    // With both flags off, "a,,b" split at ',' gives "a", "" and "b", while "a," gives only "a",
    // as nothing remains after the last separator. With keepSeparators, "a,,b" gives "a", ",", ","
    // and "b", and skipEmpty has no effect.
    vn::vector<S> result;
    S rest(text);
    while (!rest.isEmpty()) {
        const int32_t p = rest.find(separator, 0);
        if (p == -1) break;
        if (p > 0) {
            result.push_back(S(rest, 0, p));
            // When separators are kept, the one just found stays at the front of rest, and the
            // next round finds it at 0 and takes it as its own piece.
            rest.erase(0, keepSeparators ? p : p + 1);
        } else {
            if (keepSeparators)
                result.push_back(S(separator));
            else if (!skipEmpty)
                result.push_back(S());
            rest.erase(0, 1);
        }
    }
    if (!rest.isEmpty()) result.push_back(rest);
    return result;
}

// The template body lives in this source file, so code elsewhere can link only against
// instantiations made here. Another string and character pair needs its own line.
template vn::vector<CString> _doSplitWithChar<CString, char>(const CString&, char, bool, bool);

vn::vector<CString> splitWithChar(const CString& text, char separator, bool skipEmpty, bool keepSeparators) {
    return _doSplitWithChar<CString, char>(text, separator, skipEmpty, keepSeparators);
}

wchar_t lowerChar(wchar_t c) {
    // Uses the UTF-8 locale explicitly, so the mapping does not depend on the process locale. The
    // plain towlower, which does depend on it, is only the fallback when no such locale exists.
    if (const locale_t loc = utf8Locale())
        return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc));
    return static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
}

// toupper accepts unsigned char values or EOF, and a plain char from 0x80 up may be negative,
// hence the cast. It works on single bytes and follows the current locale.
char upperChar(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c)) & 0xFF); }

}  // namespace vnString

namespace vn {

namespace {

constexpr int kSlots = 3;
// The longest texts, "-9223372036854775808" and "18446744073709551615", have 20 characters each,
// so they fit with their terminator.
constexpr int kSlotBytes = 28;

// Per-thread slots: the texts are meant to be copied at once, and no two threads share a buffer.
thread_local char tSignedSlots[kSlots][kSlotBytes];
// Separate from the signed slots, so one signed and one unsigned result can be used together under
// the same slot number. Two results of the same kind need different slots, or the second
// overwrites the first.
thread_local char tUnsignedSlots[kSlots][kSlotBytes];

// A slot outside 0 to 2 falls back to 0 and so shares its buffer with callers that use slot 0.
inline int validSlot(int slot) { return slot >= 0 && slot < kSlots ? slot : 0; }

}  // namespace

const char* printInt64(int64_t value, int slot) {
    char* buffer = tSignedSlots[validSlot(slot)];
    buffer[kSlotBytes - 1] = '\0';
    std::snprintf(buffer, kSlotBytes - 1, "%lld", static_cast<long long>(value));
    return buffer;
}

const char* printUInt64(uint64_t value, int slot) {
    char* buffer = tUnsignedSlots[validSlot(slot)];
    buffer[kSlotBytes - 1] = '\0';
    std::snprintf(buffer, kSlotBytes - 1, "%llu", static_cast<unsigned long long>(value));
    return buffer;
}

// Skips leading white space and reads up to the first non-digit: "12ab" gives 12, and "abc" or
// null gives 0. Values out of range saturate at the int64_t limits, and as errno is restored the
// caller gets no sign of it.
int64_t scanInt64(const char* text) {
    if (!text) return 0;
    vnString::ErrnoKeeper keepErrno;
    return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
}

// Overflow saturates at the largest value. strtoull accepts a minus sign and negates the result in
// unsigned arithmetic, so "-1" also gives 18446744073709551615.
uint64_t scanUInt64(const char* text) {
    if (!text) return 0;
    vnString::ErrnoKeeper keepErrno;
    return static_cast<uint64_t>(std::strtoull(text, nullptr, 10));
}

// Any other value, 0 included, is taken as a buffer that was too small, and the formatting loops
// then try a larger one.
bool formatFailedForGood(int error) { return error == EILSEQ || error == EOVERFLOW || error == EINVAL; }

int32_t vsnprintf(char* buffer, int32_t size, const char* format, va_list args) {
    if (!buffer || size <= 0 || !format) return -1;
    int result;
    {
        vnString::Utf8Scope utf8;
        result = ::vsnprintf(buffer, static_cast<size_t>(size), format, args);
    }
    // The C function returns the needed length when it truncates; turning that into -1 gives the
    // narrow and wide forms one failure rule for formatInto. One place beyond the terminator must
    // stay free, so a size of 256 accepts at most 254 characters.
    return result >= 0 && result < size - 1 ? result : -1;
}

int32_t vswprintf(wchar_t* buffer, int32_t size, const wchar_t* format, va_list args) {
    if (!buffer || size <= 0 || !format) return -1;
    int result;
    {
        // The C library decodes narrow %s arguments of a wide format by the current locale, so the
        // scope has to cover the call for UTF-8 arguments to be read correctly.
        vnString::Utf8Scope utf8;
        result = ::vswprintf(buffer, static_cast<size_t>(size), format, args);
    }
    return result >= 0 && result < size - 1 ? result : -1;
}

}  // namespace vn
