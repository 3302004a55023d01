/*
 * Streams files from disk into a zip archive through minizip. The handle that open obtains is
 * shared by addFile, which writes one entry per call, and by close, which gives it up. Without a
 * handle, addFile and close only clear the success flag, so a caller may run the whole sequence
 * after a failed open and still read the failure from the result of close.
 */
#include "Document/Fabrication/akDMAZipWriter.h"

#include <minizip/zip.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "Base/vnImplBase.h"

namespace akDMA {

struct ZipWriterImpl : public vn::ImplBase {
    bool succeeded = true;
    zipFile archive = nullptr;
    vnString::IString path;
};

ZipWriter::ZipWriter() : mImpl(new ZipWriterImpl) {}

ZipWriter::~ZipWriter() {
    if (mOwnsImpl) delete mImpl;
}

bool ZipWriter::succeeded() const { return mImpl->succeeded; }

bool ZipWriter::open(const vnString::IString& path) {
    mImpl->path = path;
    const std::string narrow = path.asCString();
    mImpl->archive = zipOpen(narrow.c_str(), APPEND_STATUS_CREATE);
    if (!mImpl->archive) mImpl->succeeded = false;
    return mImpl->succeeded;
}

namespace {

zip_fileinfo entryInfoNow() {
    zip_fileinfo info = {};
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = uInt(local.tm_sec);
    info.tmz_date.tm_min = uInt(local.tm_min);
    info.tmz_date.tm_hour = uInt(local.tm_hour);
    info.tmz_date.tm_mday = uInt(local.tm_mday);
    info.tmz_date.tm_mon = uInt(local.tm_mon);
    // std::tm counts years from 1900, so 124 becomes 2024; the month needs no shift, as both
    // structures count it from 0.
    info.tmz_date.tm_year = uInt(local.tm_year + 1900);
    return info;
}

}  // namespace

void ZipWriter::addFile(const vnString::IString& entryName, const vnString::IString& sourcePath,
                        bool removeSource) {
    const std::string source = sourcePath.asCString();
    const std::string entry = entryName.asCString();
    FILE* in = mImpl->archive ? std::fopen(source.c_str(), "rb") : nullptr;
    if (!in) {
        mImpl->succeeded = false;
        return;
    }
    const zip_fileinfo info = entryInfoNow();
    if (zipOpenNewFileInZip(mImpl->archive, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION) != ZIP_OK) {
        std::fclose(in);
        mImpl->succeeded = false;
        return;
    }
    bool copied = true;
    char block[1024];
    std::size_t got = 0;
    // A short read ends the loop, at the end of the file or on an error, which ferror tells apart
    // below. 2500 bytes go in as 1024, 1024 and 452.
    do {
        got = std::fread(block, 1, sizeof block, in);
        if (got > 0 && zipWriteInFileInZip(mImpl->archive, block, unsigned(got)) != ZIP_OK) copied = false;
    } while (got == sizeof block && copied);
    if (std::ferror(in)) copied = false;
    // Closed after a failed copy too, since the entry is still open; closing flushes the remaining
    // compressed data, so its result counts as well.
    if (zipCloseFileInZip(mImpl->archive) != ZIP_OK) copied = false;
    std::fclose(in);
    if (!copied) {
        mImpl->succeeded = false;
        return;
    }
    if (removeSource) std::remove(source.c_str());
}

bool ZipWriter::close() {
    if (mImpl->archive) {
        if (zipClose(mImpl->archive, nullptr) != ZIP_OK) mImpl->succeeded = false;
        // Dropped even when zipClose fails, so a second close finds no handle and returns false.
        mImpl->archive = nullptr;
    } else {
        mImpl->succeeded = false;
    }
    return mImpl->succeeded;
}

}  // namespace akDMA
