// Replacing a file's contents in one step, for every writer of user files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vnOS {

// Writes new contents for the file at path through write(fd, writtenPath) and puts them in place atomically.
// Symbolic links are followed and the file they name is replaced (the links stay); an existing file keeps its
// permission bits (and, where allowed, its owner). A FIFO or character device is written in place; a folder
// or any other kind of file is refused. write gets a descriptor open for writing and the path of what it
// names (a temporary beside the file, or the FIFO or device itself); it must not close the descriptor and
// returns false when it failed. On any failure the old file is untouched, no temporary is left, the result
// is false and error (when given) says what went wrong.
bool replaceFileContents(const std::string& path,
                         const std::function<bool(int fd, const char* writtenPath)>& write,
                         std::string* error = nullptr);

// The same with the new contents given whole: size bytes from data.
bool replaceFileContents(const std::string& path, const void* data, std::size_t size,
                         std::string* error = nullptr);

}  // namespace vnOS
