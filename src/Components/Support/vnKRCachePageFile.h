#pragma once

// The cache's scratch file: a plain byte space divided into contiguous
// extents, used ones holding paged-out resources. Free extents are kept by
// size so allocation takes the smallest that fits; neighbours merge on release.

#include <cstdint>
#include <cstdio>
#include <set>

#include "Base/vnFilename.h"
#include "Base/vnOSStream.h"
#include "Base/vnUtilLinkedList.h"

namespace vnKRCache {

// One extent of the file.
class PageFileEntry : public vnUtil::LinkedListNode<PageFileEntry> {
public:
    PageFileEntry(std::uint32_t extentSize, std::uint32_t extentOffset)
        : size(extentSize), offset(extentOffset) {}

    std::uint32_t size;
    std::uint32_t offset;
    std::uint8_t used = 0;
};

class PageFile {
public:
    // Orders free extents by size, then address (distinct extents never tie).
    struct EntryLess {
        using is_transparent = void;
        bool operator()(const PageFileEntry* a, const PageFileEntry* b) const;
        bool operator()(const PageFileEntry* a, std::uint32_t size) const { return a->size < size; }
        bool operator()(std::uint32_t size, const PageFileEntry* b) const { return size < b->size; }
    };

    enum Direction { Write = 0, Read = 1 };
    enum : std::uint32_t { GrowBytes = 1u << 20 };

    // Creates the file afresh: a stale name is removed first and the new file
    // is made exclusively, without following links, readable by its owner only.
    explicit PageFile(const vnOS::Filename& filename);
    // Closes and deletes the file.
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // False when the file could not be created; nothing may be paged then.
    bool isOpen() const { return mFile != nullptr; }

    // An extent of exactly size bytes, marked used; null when the file is not
    // open or would grow past 4 GiB.
    PageFileEntry* allocate(std::uint32_t size);
    void release(PageFileEntry* entry);

    // The one stream over entry's extent; the previous one is closed. Reads
    // and writes report a short count as an input/output error.
    vnOS::IOStream* openStream(PageFileEntry* entry, int direction);
    void closeStream();

    const vnUtil::LinkedList<PageFileEntry>& extents() const { return mExtents; }
    const std::set<PageFileEntry*, EntryLess>& freeSet() const { return mFree; }
    const vnOS::Filename& filename() const { return mFilename; }
    // Sum of the extents' sizes.
    std::uint64_t fileSize() const;

private:
    void mergeIntoEarlier(PageFileEntry* earlier, PageFileEntry* later);

    vnOS::Filename mFilename;
    std::FILE* mFile = nullptr;
    vnUtil::LinkedList<PageFileEntry> mExtents;
    std::set<PageFileEntry*, EntryLess> mFree;
    vnOS::IOStream* mStream = nullptr;
};

}  // namespace vnKRCache
