#pragma once

// Saved undo states kept in the resource cache: each state's records and
// bytes are one cache entry, which the cache may write to its page file when
// memory runs short and reads back when an undo, a redo or a checksum needs
// the state. Install the factory in a transaction manager; the cache is
// vnKRCache::Manager::instance().

#include "Support/akTxnSerialization.h"

namespace akRES {

class TxnSerializationFactory : public akTXN::SerializationFactory {
public:
    TxnSerializationFactory() = default;

    // A state whose data the cache holds and may page out. A page write that
    // fails keeps the data in memory; a read-back that is short or damaged
    // makes the state unreadable, and nothing is restored from it.
    akTXN::Serialization* create(int* counter, vn::vector<akTXN::Record>& records, char* data,
                                 int size) override;
};

// The page record of a state: a 32-bit record count, the records as held in
// memory, then the bytes.
std::uint32_t pageSize(int recordCount, int byteCount);

}  // namespace akRES
