/*
 * Hands out byte ranges of one temporary file and opens a stream over a chosen range. mExtents
 * lists the extents in offset order without gaps, while mFree indexes the unused ones by size.
 * allocate takes from mFree, growing the file or splitting an extent as needed; release puts an
 * extent back and joins it with free neighbours, so two free extents never stay side by side.
 * Streams share mFile's single position, which is why opening one closes the one before.
 */
#include "Support/vnKRCachePageFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <functional>

#include "Base/vnError.h"

namespace vnKRCache {

namespace {

// A stream over one extent at the file's current position.
class ExtentStream : public vnOS::IOStream {
public:
    ExtentStream(std::FILE* file, int direction) : mFile(file), mDirection(direction) {}
    std::uint64_t moved() const { return mMoved; }

    vnUtil::Error read(void* buffer, std::uint32_t length, std::uint32_t* count) override {
        // A stream opened for writing reads nothing, so a nonzero length comes back as ErrIO.
        const std::size_t n = mDirection == PageFile::Read ? std::fread(buffer, 1, length, mFile) : 0;
        return finish(n, length, count);
    }
    vnUtil::Error write(const void* buffer, std::uint32_t length, std::uint32_t* count) override {
        std::size_t n = mDirection == PageFile::Write ? std::fwrite(buffer, 1, length, mFile) : 0;
        // A buffered write fails only when flushed: flush now, so a resource
        // frees its memory only once its bytes reached the file.
        if (n == length && std::fflush(mFile) != 0) n = 0;
        return finish(n, length, count);
    }

private:
    vnUtil::Error finish(std::size_t n, std::uint32_t length, std::uint32_t* count) {
        mMoved += n;
        if (count) *count = std::uint32_t(n);
        if (n < length) return vnUtil::Error(vnOS::ErrIO);
        return vnUtil::Error();
    }

    std::FILE* mFile;
    int mDirection;
    std::uint64_t mMoved = 0;
};

}  // namespace

bool PageFile::EntryLess::operator()(const PageFileEntry* a, const PageFileEntry* b) const {
    if (a->size != b->size) return a->size < b->size;
    // The built-in < gives no guaranteed order for unrelated pointers; std::less does, so extents
    // of equal size can share the set and erase finds the right one.
    return std::less<const PageFileEntry*>()(a, b);
}

PageFile::PageFile(const vnOS::Filename& filename) : mFilename(filename) {
    const char* path = mFilename.path.asCString();
    ::unlink(path);  // a stale file or a planted link; never followed
    const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    mFile = ::fdopen(fd, "w+b");
    if (!mFile) {
        ::close(fd);
        ::unlink(path);
    }
}

PageFile::~PageFile() {
    closeStream();
    if (mFile) {
        std::fclose(mFile);
        ::unlink(mFilename.path.asCString());
    }
    while (PageFileEntry* e = mExtents.front()) {
        mExtents.remove(e);
        delete e;
    }
}

std::uint64_t PageFile::fileSize() const {
    std::uint64_t total = 0;
    for (PageFileEntry* e = mExtents.front(); e; e = e->getNext()) total += e->size;
    return total;
}

void PageFile::mergeIntoEarlier(PageFileEntry* earlier, PageFileEntry* later) {
    // Both leave the set before a size changes: size is the sort key, and altering it in place
    // would break later searches.
    mFree.erase(earlier);
    mFree.erase(later);
    earlier->size += later->size;
    mExtents.remove(later);
    delete later;
    mFree.insert(earlier);
}

PageFileEntry* PageFile::allocate(std::uint32_t size) {
    if (!mFile) return nullptr;
    // Finds the smallest free extent of at least size bytes.
    auto found = mFree.lower_bound(size);
    PageFileEntry* chosen = nullptr;
    if (found != mFree.end()) {
        chosen = *found;
    } else {
        // In an empty file, a request for 300 bytes grows it by 1048576, then splits that into 300
        // used at offset 0 and 1048276 free at offset 300.
        const std::uint32_t grow = size > GrowBytes ? size : std::uint32_t(GrowBytes);
        PageFileEntry* last = mExtents.back();
        const std::uint64_t end = last ? std::uint64_t(last->offset) + last->size : 0;
        if (end + grow > 0xFFFFFFFFull) return nullptr;  // offsets are 32-bit
        PageFileEntry* added = new PageFileEntry(grow, std::uint32_t(end));
        mExtents.pushBack(added);
        mFree.insert(added);
        if (last && !last->used) mergeIntoEarlier(last, added);
        // The merge deletes added, so the survivor is looked up again.
        chosen = mExtents.back();
    }
    mFree.erase(chosen);
    if (chosen->size > size) {
        PageFileEntry* rest = new PageFileEntry(chosen->size - size, chosen->offset + size);
        chosen->size = size;
        mExtents.insertBefore(rest, chosen->getNext());
        mFree.insert(rest);
    }
    chosen->used = 1;
    return chosen;
}

// The entry may be deleted here, so the caller must drop its pointer. Releasing 50 bytes between
// free extents of 100 and 30 leaves one of 180.
void PageFile::release(PageFileEntry* entry) {
    entry->used = 0;
    mFree.insert(entry);
    PageFileEntry* prev = entry->getPrev();
    if (prev && !prev->used) {
        mergeIntoEarlier(prev, entry);
        entry = prev;
    }
    PageFileEntry* next = entry->getNext();
    if (next && !next->used) mergeIntoEarlier(entry, next);
}

vnOS::IOStream* PageFile::openStream(PageFileEntry* entry, int direction) {
    closeStream();
    if (!mFile) return nullptr;
    std::fflush(mFile);
    // Stdio also requires a flush or a reposition when a file switches between writing and
    // reading.
    if (::fseeko(mFile, off_t(entry->offset), SEEK_SET) != 0) return nullptr;
    mStream = new ExtentStream(mFile, direction);
    return mStream;
}

void PageFile::closeStream() {
    if (mStream && mFile) std::fflush(mFile);
    delete mStream;
    mStream = nullptr;
}

}  // namespace vnKRCache
