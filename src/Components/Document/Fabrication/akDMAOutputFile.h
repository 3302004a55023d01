#pragma once

// A file that replaces (or creates) a target only once it is complete: it
// is written under an exclusively created name in the target's folder and
// renamed over the target on commit. Dropped without a commit, the
// temporary name is removed and an older target stays as it was.

#include <cstdio>
#include <string>

namespace akDMA {

class OutputFile {
public:
    // Reserves the temporary name; ok() is false when the folder refuses it.
    explicit OutputFile(const std::string& target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return !mTemporary.empty(); }
    // The system's reason for the first failure ("Permission denied"), or
    // empty.
    const std::string& error() const { return mError; }
    const std::string& target() const { return mTarget; }
    // Where to write until commit; empty when nothing was reserved.
    const std::string& temporary() const { return mTemporary; }

    // The open stream of the temporary file ("w"), or null; its owner
    // closes it with close().
    FILE* stream() const { return mStream; }
    // Closes the stream; false when a write or the close failed.
    bool close();
    // Closes the stream and renames the file over the target; false (and
    // the temporary removed) when anything failed.
    bool commit();

private:
    std::string mTarget;
    std::string mTemporary;
    FILE* mStream = nullptr;
    bool mFailed = false;
    std::string mError;
};

}  // namespace akDMA
