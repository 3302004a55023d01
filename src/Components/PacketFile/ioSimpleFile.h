#pragma once

// One file's packet layer for a client interface I: the packet types, the
// context of the write method or of the file's header, and the interface
// (I is built on the context and connects I::registerPackets to the
// registration signal of the packet types). Everything is deleted with the
// simple writer or reader, the interface first.

#include "Base/vnRTB.h"
#include "PacketFile/ioPacketFile.h"
#include "PacketFile/ioPacketType.h"

template <class I>
class ioSimpleWriter {
public:
    ioSimpleWriter() = default;
    ioSimpleWriter(const ioSimpleWriter&) = delete;
    ioSimpleWriter& operator=(const ioSimpleWriter&) = delete;
    ~ioSimpleWriter() {
        delete mInterface;
        delete mContext;
        delete mPacketTypes;
    }

    // False (status 1) for an unknown method.
    bool initialize(ioBufferedStreamOutput& stream, ioWriteMethod method) {
        mStream = &stream;
        mPacketTypes = new ioSimplePacketRegistry(false);
        mContext = ioCreateWriteContext(&stream, method, mPacketTypes);
        if (!mContext) {
            status = ioStateFailed;
            return false;
        }
        mInterface = new I(mContext);
        return true;
    }

    // Header and type table, the interface's write signal, the end-of-file
    // packet; status is the context's final state.
    void writeAllPackets() {
        if (!mContext) return;
        vnRTB::connectMember(
            mPacketTypes->registration,
            new vnRTB::FunctionArgMember<ioSimplePacketRegistry&, I>(mInterface, &I::registerPackets),
            mInterface->client);
        mContext->beginFile();
        if (mContext->state() == ioStateGood) mInterface->writeSignal.send(*mInterface);
        mContext->endFile();
        status = mContext->state();
    }

    ioBufferedStreamOutput* stream() const { return mStream; }
    I* interface() const { return mInterface; }
    ioWriteContext* context() const { return mContext; }
    ioSimplePacketRegistry* packetTypes() const { return mPacketTypes; }

    std::int32_t status = ioStateGood;

private:
    ioBufferedStreamOutput* mStream = nullptr;
    I* mInterface = nullptr;
    ioWriteContext* mContext = nullptr;
    ioSimplePacketRegistry* mPacketTypes = nullptr;
};

template <class I>
class ioSimpleReader {
public:
    ioSimpleReader() = default;
    ioSimpleReader(const ioSimpleReader&) = delete;
    ioSimpleReader& operator=(const ioSimpleReader&) = delete;
    ~ioSimpleReader() {
        delete mInterface;
        delete mContext;
        delete mPacketTypes;
    }

    // Reads the packet-file header; false (status 2) when it names no reader.
    bool initialize(ioBufferedStreamInput& stream) {
        mStream = &stream;
        mPacketTypes = new ioSimplePacketRegistry(true);
        mContext = ioCreateReadContext(&stream, mPacketTypes);
        if (!mContext) {
            status = ioStateCannotOpen;
            return false;
        }
        mInterface = new I(mContext);
        return true;
    }

    // The type table and every packet; status is the context's final state.
    void readAllPackets() {
        if (!mContext) return;
        vnRTB::connectMember(
            mPacketTypes->registration,
            new vnRTB::FunctionArgMember<ioSimplePacketRegistry&, I>(mInterface, &I::registerPackets),
            mInterface->client);
        mContext->readPackets(*mInterface);
        status = mContext->state();
    }

    ioBufferedStreamInput* stream() const { return mStream; }
    I* interface() const { return mInterface; }
    ioReadContext* context() const { return mContext; }
    ioSimplePacketRegistry* packetTypes() const { return mPacketTypes; }

    std::int32_t status = ioStateGood;

private:
    ioBufferedStreamInput* mStream = nullptr;
    I* mInterface = nullptr;
    ioReadContext* mContext = nullptr;
    ioSimplePacketRegistry* mPacketTypes = nullptr;
};
