#include "Resources/akRESTxnSerialization.h"

#include <boost/function/function_base.hpp>
#include <cstdint>
#include <functional>

#include "Base/vnHash.h"
#include "Support/vnKRCache.h"

namespace akRES {

namespace {

// Where a state's data lives while in memory, and what the page record must
// bring back. Shared by the state, its key data and its resource.
class SerializationResource;

struct PagingRecord {
    // The cache's resource for the state, told when the state goes: the
    // cache may hold it longer (an interaction's working set does).
    SerializationResource* resource = nullptr;
    vn::vector<akTXN::Record>* records = nullptr;
    char** bytes = nullptr;
    int byteCount = 0;
    int recordCount = 0;
    std::uint32_t pageSize = 0;
    std::uint32_t checksum = 0;  // of the paged-out content
    bool unreadable = false;
};

std::uint32_t contentHash(const vn::vector<akTXN::Record>& records, const char* bytes, int byteCount) {
    std::uint32_t state = 0;
    vn::hashBytesInto(state, records.data(), std::int32_t(records.size() * sizeof(akTXN::Record)));
    vn::hashBytesInto(state, bytes, byteCount);
    return state;
}

class SerializationResource : public vnKRCache::Resource {
public:
    explicit SerializationResource(PagingRecord* record) : mRecord(record), mSize(record->pageSize) {
        record->resource = this;
    }
    ~SerializationResource() override {
        if (mRecord && mRecord->resource == this) mRecord->resource = nullptr;
    }
    // The state is gone: nothing is left to page.
    void detach() { mRecord = nullptr; }

    std::uint32_t getSize() const override { return mSize; }

    bool pageOut(vnOS::IOStream& stream) override {
        if (!mRecord) return false;
        vn::vector<akTXN::Record>& records = *mRecord->records;
        char*& bytes = *mRecord->bytes;
        const std::int32_t count = records.size();
        const std::uint32_t recordBytes = std::uint32_t(count) * sizeof(akTXN::Record);
        if (stream.write(&count, sizeof count, nullptr).code != 0) return false;
        if (recordBytes && stream.write(records.data(), recordBytes, nullptr).code != 0) return false;
        if (mRecord->byteCount && bytes &&
            stream.write(bytes, std::uint32_t(mRecord->byteCount), nullptr).code != 0)
            return false;
        // Issue 65: the memory goes only once the page record is written.
        mRecord->checksum = contentHash(records, bytes, mRecord->byteCount);
        records.clear();
        delete[] bytes;
        bytes = nullptr;
        return true;
    }

    bool pageIn(vnOS::IOStream& stream) override {
        if (!mRecord) return false;
        vn::vector<akTXN::Record>& records = *mRecord->records;
        char*& bytes = *mRecord->bytes;
        std::int32_t count = -1;
        bool ok = stream.read(&count, sizeof count, nullptr).code == 0 && count == mRecord->recordCount;
        if (ok) {
            records.resize(count);
            ok = count == 0 ||
                 stream.read(records.data(), std::uint32_t(count) * sizeof(akTXN::Record), nullptr).code == 0;
        }
        if (ok && mRecord->byteCount > 0) {
            bytes = new char[std::size_t(mRecord->byteCount)];
            ok = stream.read(bytes, std::uint32_t(mRecord->byteCount), nullptr).code == 0;
        }
        if (ok) ok = contentHash(records, bytes, mRecord->byteCount) == mRecord->checksum;
        if (!ok) {
            // Issue 65: a short or damaged record is not handed back as the state.
            records.clear();
            delete[] bytes;
            bytes = nullptr;
            mRecord->unreadable = true;
        }
        return ok;
    }

private:
    PagingRecord* mRecord;
    std::uint32_t mSize;
};

class PagingSerialization;

class SerializationKeyData : public vnKRCache::KeyData {
public:
    // The entry ends with the state's key: the manager holds none of its own.
    static constexpr bool unique = true;
    // One key per state, made once: an entry a working set keeps past its
    // state's end is never shared with a later state at the same address.
    static constexpr bool distinct = true;
    using ResourceType = SerializationResource;

    SerializationKeyData(const PagingSerialization* owner, PagingRecord* record)
        : mOwner(owner), mRecord(record) {}

    bool hasSizeEstimate() const override { return true; }
    std::uint32_t getSizeEstimate() const override { return mRecord->pageSize; }
    int compareSameType(const vnKRCache::KeyData& other) const override {
        const std::less<const PagingSerialization*> less;
        const PagingSerialization* them = static_cast<const SerializationKeyData&>(other).mOwner;
        return less(mOwner, them) ? -1 : less(them, mOwner) ? 1 : 0;
    }
    std::uint32_t computeHash() const override {
        // One key per saved state: the type's part is the same for all of
        // them, so its name is hashed once.
        static const std::uint32_t kTypeHash = typeHash();
        vn::HashBuilder builder;
        builder.add(kTypeHash);
        const std::uint64_t address = reinterpret_cast<std::uintptr_t>(mOwner);
        builder.add(std::uint32_t(address));
        builder.add(std::uint32_t(address >> 32));
        return builder.value();
    }
    vn::Reference<vnKRCache::Resource> create() override {
        return vn::Reference<vnKRCache::Resource>(new SerializationResource(mRecord));
    }

private:
    const PagingSerialization* mOwner;
    PagingRecord* mRecord;
};

class PagingSerialization : public akTXN::Serialization {
public:
    PagingSerialization(int* counter, vn::vector<akTXN::Record>& records, char* data, int size)
        : akTXN::Serialization(counter, records, data, size) {
        mRecord.records = &storedRecords();
        mRecord.bytes = &storedData();
        mRecord.byteCount = size;
        mRecord.recordCount = storedRecords().size();
        mRecord.pageSize = pageSize(mRecord.recordCount, size);
        try {
            vnKRCache::Manager& cache = vnKRCache::Manager::instance();
            mEntry = vnKRCache::Key<SerializationKeyData>(
                cache, vn::Reference<SerializationKeyData>(new SerializationKeyData(this, &mRecord)));
            cache.setPageable(mEntry);
            mEntry.access();  // counted against the cache's limit from now on
        } catch (const std::bad_function_call&) {
            // No cache: the state stays in memory like a plain one.
        }
    }

    ~PagingSerialization() override {
        // The entry goes first: it must not page the data the base frees.
        if (mRecord.resource) mRecord.resource->detach();
        mEntry = vnKRCache::Key<SerializationKeyData>();
    }

    void beginRead() override {
        if (!mEntry) return;
        mEntry.lockResource();
        mEntry.access();  // brings paged-out data back
    }
    void endRead() override {
        if (mEntry) mEntry.unlockResource();
    }
    bool readable() const override { return !mRecord.unreadable; }

private:
    PagingRecord mRecord;
    vnKRCache::Key<SerializationKeyData> mEntry;
};

}  // namespace

std::uint32_t pageSize(int recordCount, int byteCount) {
    return std::uint32_t(4 + std::size_t(recordCount) * sizeof(akTXN::Record) + std::size_t(byteCount));
}

akTXN::Serialization* TxnSerializationFactory::create(int* counter, vn::vector<akTXN::Record>& records,
                                                      char* data, int size) {
    return new PagingSerialization(counter, records, data, size);
}

}  // namespace akRES
