// Error values returned by file, stream, start-up and thread operations, and the file error codes.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "Base/vnString.h"

namespace vnUtil {

namespace detail {
void argumentList(va_list);  // declared only, for the concept below
// A started argument list, told apart by overload resolution. A null pointer constant is not one
// (0 or NULL deduce an integer, nullptr is excluded), so it stays an argument of a variadic call.
template <class T>
concept ArgumentList = !std::is_null_pointer_v<T> && requires(T list) {
    argumentList(list);
};
}  // namespace detail

// Code 0 means success. The optional wide message is owned by the error and copied with it.
class Error {
public:
    Error() = default;
    explicit Error(int32_t errorCode) : code(errorCode) {}
    // The narrow format is converted to wide text and formatted like vnString::IString::format
    // (%s takes narrow text, %S wide text). A null or empty format gives no message.
    Error(int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The same with an already started argument list. Only a real va_list selects this form: a
    // variadic call such as Error(code, "%d", 0) must not take its 0 for a null argument list.
    template <detail::ArgumentList List>
    Error(int32_t errorCode, const char* format, List args) : code(errorCode) {
        setMessage(format, args);
    }
    Error(int32_t code, const wchar_t* format, ...);
    // A wide format has no argument-list form; without this the list would pass through "...".
    template <detail::ArgumentList List>
    Error(int32_t code, const wchar_t* format, List args) = delete;
    Error(const Error& other);
    Error& operator=(const Error& other);
    Error(Error&& other) noexcept = default;
    Error& operator=(Error&& other) noexcept = default;
    virtual ~Error();

    int32_t code = 0;
    std::unique_ptr<vnString::IString> message;  // absent when none was given

private:
    void setMessage(const char* format, va_list args);
    void setMessage(const wchar_t* format, va_list args);
};

// Telling a list from other arguments by its type needs a va_list that is no plain pointer.
static_assert(!detail::ArgumentList<char*> && !detail::ArgumentList<void*> && !detail::ArgumentList<long>);

}  // namespace vnUtil

namespace vnOS {

// File error codes; fileError(code) carries the fixed message of the code.
enum FileErrorCode : int32_t {
    ErrNone = 0,
    ErrNotImplemented = 1,
    ErrFileExists = 2,
    ErrEndOfFile = 3,
    ErrIO = 4,
    ErrNoWritePermission = 5,
    ErrNoReadPermission = 6,
    ErrNoOverwritePermission = 7,
    ErrFileNotOpen = 8,
    ErrFileOpen = 9,
    ErrNotDirectory = 10,
    ErrNotFile = 11,
    ErrPathTooLong = 12,
    ErrDirectoryNotEmpty = 13,
    ErrSyscall = 14,
    ErrInvalidURL = 15,
    ErrPermissionDenied = 16,
    ErrAuthenticationFailed = 17,
    ErrFileDoesNotExist = 18,
    ErrRootParent = 19,
    kFileErrorCount = 20
};

// An error with the code and the table's message; a code outside the table gives no message.
vnUtil::Error fileError(int32_t code);

}  // namespace vnOS

namespace vn {
template <>
struct is_trivially_relocatable<vnUtil::Error> : std::true_type {};
}  // namespace vn
