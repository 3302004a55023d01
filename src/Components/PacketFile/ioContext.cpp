/*
 * Writes and reads packet files over a buffered stream: a text header, a type table, packets, and
 * an end packet. Both directions keep a stack of packet buffers whose top is mCurrent, pass array
 * and subpacket calls on to it, and link objects to numbers through mReferences. A writer calls
 * beginFile, then pairs of beginPacket and endPacket, then endFile. A reader calls readPackets
 * once the header has been consumed; it loops until mState leaves good or a stop is requested.
 * Stream failures are translated into mState.
 */
#include "PacketFile/ioContext.h"

#include <cstdio>

#include "PacketFile/ioBufferedStream.h"
#include "PacketFile/ioPacketType.h"

namespace {

// Shared by all contexts. Without a hook, messages go to stderr; without an abort function,
// reportFatal simply returns.
ioContext::MessageHook sMessageHook = nullptr;
ioContext::AbortFunction sAbortFunction = nullptr;

// Running out of bytes counts as bad data, because a complete file ends with its own end packet.
// ioStreamGood has no case and would become ioStateFailed, so takeStreamStatus filters it out
// first.
std::int32_t stateOfStream(std::int32_t streamStatus) {
    switch (streamStatus) {
        case ioStreamCannotOpen:
            return ioStateCannotOpen;
        case ioStreamEndOfFile:
        case ioStreamEndOfCompressed:
            return ioStateBadData;
        case ioStreamDeviceFull:
            return ioStateDeviceFull;
        case ioStreamChecksumError:
            return ioStateChecksumError;
        default:
            return ioStateFailed;
    }
}

}  // namespace

// --- header ------------------------------------------------------------------

void ioPacketFileHeader::write(ioBufferedStreamOutput& stream) const {
    // read takes these fields back in the same order, so the two must change together. Byte order
    // true and method 2 give the line "1 2 1"; of the seven numbers after it, read compares the
    // first six and drops the last.
    stream.puts("^@\n1\n");
    stream.printf("%d %d 1\n", byteOrder ? 1 : 0, method);
    stream.puts("1 2 4 8 4 8 4\n@\n");
}

void ioPacketFileHeader::read(ioBufferedStreamInput& stream) {
    valid = true;
    int a = stream.getChar(), b = stream.getChar(), c = stream.getChar();
    if (a != '^' || b != '@' || c != '\n') {
        valid = false;
        return;
    }
    stream.readInt();  // version
    byteOrder = stream.readInt() != 0;
    method = stream.readInt();
    // Gives every unknown method the same value; this line does not make the header invalid.
    if (method < 0 || method > 3) method = 255;
    int e = stream.readInt();
    int sizes[6];
    for (int& s : sizes) s = stream.readInt();
    stream.readInt();
    // The status test ends the loop on a cut-off file, where getChar would return 0 without end.
    // The getChar after it takes the line feed behind the '@'.
    while (stream.status() == ioStreamGood && stream.getChar() != '@') {}
    stream.getChar();
    if (stream.status() != ioStreamGood) valid = false;
    static const int kSizes[6] = {1, 2, 4, 8, 4, 8};
    // Sizes and the third number of the method line matter only to the two binary methods; for the
    // others any values pass.
    if (method == ioWriteBinary || method == ioWriteTaggedBinary) {
        if (e == 0) valid = false;
        for (int i = 0; i < 6; ++i)
            if (sizes[i] != kSizes[i]) valid = false;
    }
}

// --- buffer ------------------------------------------------------------------

void ioPacketFileBuffer::reset(ioPacketType* packetType) {
    // Only level 0 is cleared. Deeper entries may be left from an earlier packet, and deeper
    // clears each one on entry.
    if (arrayOpen.empty()) arrayOpen.assign(10, 0);
    depth = 0;
    arrayOpen[0] = 0;
    live = true;
    type = packetType;
}

void ioPacketFileBuffer::deeper() {
    ++depth;
    // Doubles when needed: reaching depth 10 with 10 entries makes 20. This relies on reset having
    // run, since doubling an empty array would leave it empty.
    if (static_cast<std::size_t>(depth) >= arrayOpen.size()) arrayOpen.resize(arrayOpen.size() * 2, 0);
    arrayOpen[static_cast<std::size_t>(depth)] = 0;
}

// --- context -----------------------------------------------------------------

ioContext::ioContext(ioPacketRegistry* registry) : mRegistry(registry), mReferences(new ioReferenceMapImpl) {}

ioContext::~ioContext() = default;

void ioContext::forgetObject(const void* object) { mReferences->forgetObject(object); }

void ioContext::forgetReference(int number) { mReferences->forget(number); }

// Text beyond 1023 characters is cut off. A hook replaces the output to stderr rather than adding
// to it.
void ioContext::message(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (sMessageHook)
        sMessageHook(text);
    else
        std::fputs(text, stderr);
}

void ioContext::setMessageHook(MessageHook hook) { sMessageHook = hook; }

void ioContext::setAbortFunction(AbortFunction function) { sAbortFunction = function; }

// Buffers stay in mBuffers after a pop and are reused at the same level, which is why reset runs
// on each push. The array grows to 10, 20, 40 and so on.
void ioContext::pushBuffer(ioPacketType* type) {
    ++mTop;
    if (static_cast<std::size_t>(mTop) >= mBuffers.size())
        mBuffers.resize(std::max<std::size_t>(10, mBuffers.size() * 2));
    auto& slot = mBuffers[static_cast<std::size_t>(mTop)];
    if (!slot) slot.reset(createBuffer());
    mCurrent = slot.get();
    setBuffer(mCurrent);
    mCurrent->reset(type);
}

// mTop is -1 when the stack is empty; popping then does nothing, and popping level 0 leaves
// mCurrent null.
void ioContext::popBuffer() {
    if (mTop < 0) return;
    --mTop;
    mCurrent = mTop >= 0 ? mBuffers[static_cast<std::size_t>(mTop)].get() : nullptr;
    setBuffer(mCurrent);
}

void ioContext::takeStreamStatus(std::int32_t streamStatus) {
    if (streamStatus != ioStreamGood) mState = stateOfStream(streamStatus);
}

// May return to its caller, which therefore has to record the failure itself, as readPacket does
// with failData.
void ioContext::reportFatal() {
    message("ioPacketFile: Fatal error.  Aborting.\n");
    for (std::int32_t level = 0; level < mTop; ++level) {
        ioPacketType* type = mBuffers[static_cast<std::size_t>(level)]->type;
        message("  %d: %d\n", level, type ? type->index() : -1);
    }
    if (sAbortFunction) sAbortFunction();
}

// --- writing -----------------------------------------------------------------

ioWriteContext::ioWriteContext(ioBufferedStreamOutput* stream, ioPacketRegistry* registry)
    : ioContext(registry), mStream(stream) {}

// A result of -1 from numberFor means the object has no number yet, so the first mention of an
// object assigns one, whether or not it is the definition.
int ioWriteContext::writeReference(const void* object, bool define) {
    int number = mReferences->numberFor(object);
    if (number == -1) number = mReferences->newReference(object);
    return writeReference(number, define);
}

int ioWriteContext::writeReference(int number, bool define) {
    if (define) mReferences->define(number, mCurrent ? mCurrent->type : nullptr);
    writeUInt(static_cast<unsigned int>(number));
    return number;
}

void ioWriteContext::beginFile() {
    if (mState != ioStateGood) return;
    if (!mRegistry || !mStream) {
        mState = ioStateFailed;
        return;
    }
    getHeader().write(*mStream);
    // Comes before the table is written and before types are looked up; readPackets keeps the same
    // order.
    mRegistry->prepare();
    mRegistry->writeTable(*mStream, mWriteTypeNames);
    mStringType = mRegistry->find("packetFile_string");
    takeStreamStatus(mStream->status());
}

int ioWriteContext::beginPacket(const char* name, const void* object) {
    ioPacketType* type = mRegistry ? mRegistry->find(name) : nullptr;
    if (!type) {
        // A packet that is never emitted keeps the client's nesting balanced.
        mState = ioStateFailed;
        pushBuffer(nullptr);
        // Must follow pushBuffer, whose reset turns live on again.
        mCurrent->live = false;
        mCurrent->beginPacket(*this, false, nullptr);
        return 0;
    }
    return beginPacket(type, object);
}

// The buffer is told whether an object is present, and its number follows as the first value. On
// input, readPacket reads that number before the client sees the packet.
int ioWriteContext::beginPacket(ioPacketType* type, const void* object) {
    pushBuffer(type);
    mCurrent->beginPacket(*this, object != nullptr, type);
    if (object) writeReference(object, true);
    return type ? type->addPacket() : 0;
}

// Does not look at mState, so the stack stays balanced after a failure. An array still open is
// closed first, and the buffer is handed to the stream before the pop makes the outer packet
// current.
void ioWriteContext::endPacket() {
    if (!mCurrent) return;
    if (mCurrent->isArrayOpen()) {
        mCurrent->setArrayOpen(false);
        mCurrent->endArray(*this);
    }
    if (mStream) mCurrent->endPacket(*this, *mStream);
    popBuffer();
    if (mStream) takeStreamStatus(mStream->status());
}

void ioWriteContext::beginArray() {
    if (!mCurrent) return;
    // Starting another array ends the one still open, so consecutive arrays need no explicit end.
    if (mCurrent->isArrayOpen()) mCurrent->endArray(*this);
    mCurrent->setArrayOpen(true);
    mCurrent->beginArray(*this);
}

void ioWriteContext::beginSubPacket() {
    if (!mCurrent) return;
    mCurrent->deeper();
    mCurrent->beginSubPacket(*this);
}

void ioWriteContext::endSubPacket() {
    if (!mCurrent || mCurrent->depth == 0) return;
    if (mCurrent->isArrayOpen()) {
        mCurrent->setArrayOpen(false);
        mCurrent->endArray(*this);
    }
    mCurrent->endSubPacket(*this);
    // Lowered last, so that the buffer still sees the inner level while it closes it. Depth 0 is
    // the packet itself and is left to endPacket.
    --mCurrent->depth;
}

void ioWriteContext::endFile() {
    if (mState != ioStateGood) return;
    // A packet still open marks the file as failed, but the end packet is attempted all the same.
    if (mTop >= 0) mState = ioStateFailed;
    auto* eof = mRegistry ? dynamic_cast<ioPacketEOF*>(mRegistry->find("packetFile_EOF")) : nullptr;
    if (!eof) {
        mState = ioStateFailed;
        return;
    }
    eof->write(*this);
    endPacket();
    if (mStream) takeStreamStatus(mStream->status());
}

bool ioWriteContext::isDefined(const void* object) {
    int number = mReferences->numberFor(object);
    // The -1 of an unknown object and the number 0 both count as not defined.
    return number > 0 && mReferences->isDefined(number);
}

// Only clears the flag; the packet must still be ended, or its buffer stays on the stack.
void ioWriteContext::cancelPacket() {
    if (mCurrent) mCurrent->live = false;
}

// --- reading -----------------------------------------------------------------

ioReadContext::ioReadContext(ioBufferedStreamInput* stream, ioPacketRegistry* registry, std::int32_t form)
    : ioContext(registry), mStream(stream), mForm(form) {}

ioPacketType* ioReadContext::currentType() const { return mCurrent ? mCurrent->type : nullptr; }

void ioReadContext::failData() {
    // Keeps the first failure, so a more exact cause such as a checksum error is not overwritten.
    if (mState == ioStateGood) mState = ioStateBadData;
}

bool ioReadContext::arrayHasData() { return mCurrent && mCurrent->arrayHasData(); }

// Ties the object to the number that came with the current packet. If the client defines nothing
// for such a number, readPacket reports a fatal error.
void ioReadContext::defineObject(void* object) { defineReference(mPacketReference, object); }

void* ioReadContext::readObject() { return readObject(nullptr); }

void* ioReadContext::readObject(int* number) {
    int n = readReference();
    if (number) *number = n;
    // A number not defined yet yields null and records no use, though the caller still gets the
    // number. For objects that may come later in the file, use readObjectInto.
    if (!mReferences->isDefined(n)) return nullptr;
    mReferences->addUse(n, currentType(), 0);
    return mReferences->objectFor(n);
}

// Does not ask whether the number is defined: the slot goes to the reference map, and readPackets
// calls resolveAll after the end packet.
void ioReadContext::readObjectInto(void** slot, int value) { requestObject(readReference(), slot, value); }

void ioReadContext::readDefinition(void* object) { defineReference(readReference(), object); }

int ioReadContext::readReference() { return static_cast<int>(readUInt()); }

void ioReadContext::defineReference(int number, void* object) {
    mReferences->setReference(number, object, false);
    mReferences->define(number, currentType());
    if (number == mPacketReference) mReferenceDefined = true;
}

void ioReadContext::defineMarkedReference(int number, void* object) {
    mReferences->setReference(number, object, true);
    mReferences->define(number, currentType());
    if (number == mPacketReference) mReferenceDefined = true;
}

void ioReadContext::requestObject(int number, void** slot, int value) {
    mReferences->requestInto(number, slot, currentType(), value);
}

void ioReadContext::useReference(int number) { mReferences->addUse(number, currentType(), 0); }

void ioReadContext::useObject(const void* object) {
    int number = mReferences->numberFor(object);
    if (number > 0) useReference(number);
}

void ioReadContext::beginArray() {
    if (!mCurrent) return;
    // As in writing, an array still open is finished before the next one starts.
    if (mCurrent->isArrayOpen()) mCurrent->readEndArray(*this);
    mCurrent->setArrayOpen(true);
    mCurrent->readBeginArray(*this);
}

void ioReadContext::beginSubPacket() {
    if (!mCurrent) return;
    mCurrent->deeper();
    mCurrent->readBeginSubPacket(*this);
}

void ioReadContext::endSubPacket() {
    if (!mCurrent || mCurrent->depth == 0) return;
    mCurrent->readEndSubPacket(*this);
    --mCurrent->depth;
}

void ioReadContext::cancelPacket() {
    if (mCurrent) mCurrent->live = false;
}

void ioReadContext::readPackets(ioClientReadContext& client) {
    if (!client.context) client.context = this;
    if (!mRegistry || !mStream) {
        mState = ioStateFailed;
        return;
    }
    mRegistry->prepare();
    if (mRegistry->readTable(*mStream) != 0) {
        takeStreamStatus(mStream->status());
        // A failed table counts as bad data unless the stream gave a more exact cause, such as a
        // checksum error.
        if (mState == ioStateGood || mState == ioStateFailed) mState = ioStateBadData;
        return;
    }
    mEofType = mRegistry->find("packetFile_EOF");
    // One buffer serves the whole loop; readPacket resets it for each packet.
    pushBuffer(nullptr);
    while (mState == ioStateGood && !mStopRequested) readPacket(client);
    popBuffer();
    if (mStopRequested) {
        mState = ioStateStopped;
    } else if (mState == ioStateEndOfFile) {
        // References are resolved only after the end packet was reached; a stop or a failure skips
        // this. ioStateEndOfFile serves as the signal that ends the loop and is turned back into
        // good.
        mReferences->resolveAll(client);
        mState = ioStateGood;
    }
}

void ioReadContext::readPacket(ioClientReadContext& client) {
    mCurrent->reset(nullptr);
    mPacketReference = 0;
    mReferenceDefined = false;
    int flag = mCurrent->readPacketHeader(*this, *mStream);
    // Tested before the type, so that a cut-off file reports the stream's failure and not an
    // unknown type.
    if (mStream->status() != ioStreamGood) {
        takeStreamStatus(mStream->status());
        return;
    }
    if (mState != ioStateGood) return;
    ioPacketType* type = mCurrent->type;
    if (!type) {
        mState = ioStateBadData;
        return;
    }
    type->addPacket();
    // The end packet is counted by its type, but it is not shown to the client and not added to
    // mPacketsRead.
    if (type == mEofType) {
        mCurrent->readEndPacket(*this);
        mState = ioStateEndOfFile;
        return;
    }
    // Flag 0 is a packet without a number and 1 one with a number. For other flags the client is
    // not called and only the end of the packet is read.
    if (flag == 0 || flag == 1) {
        // Set before the client runs, since defineReference compares against it to note that the
        // definition was given.
        if (flag == 1) mPacketReference = readReference();
        client.onPacketBegin();
        type->read(client);
        client.onPacketEnd();
    }
    mCurrent->readEndPacket(*this);
    if (mStream->status() != ioStreamGood) takeStreamStatus(mStream->status());
    // Cancelled packets are exempt, as are packets without a number, for which mPacketReference
    // stays 0.
    if (mState == ioStateGood && mPacketReference != 0 && !mReferenceDefined && mCurrent->live) {
        message("ioPacketFile: A packet type: '%s'\n", type->name());
        message("  had a reference associated with it but no \n");
        message("  definition was provided by the client code.\n");
        message("  The undefined reference is: %d.\n", mPacketReference);
        reportFatal();
        failData();
    }
    ++mPacketsRead;
}
