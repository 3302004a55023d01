#pragma once

// The history in document files: the packet types "tvnx.ak.hst.relation"
// and "tvnx.ak.hst.manager", registered on every read and write, and the
// client interfaces through which the history's writers and readers find
// each other. The manager's packet is written nested in its owner's packet
// and each relation's packet nested in the manager's, so in the stream the
// relations come first, then the manager, then the owner.

#include "Base/vnMap.h"
#include "PacketFile/akPFPacketRegistry.h"

namespace akHST {

class Manager;
class Relation;

// The history's state for one document write; owned by the write's
// akPF::WriteInterface.
class WriteInterface : public akPF::BaseWriteInterface {
public:
    explicit WriteInterface(akPF::WriteInterface& owner) : BaseWriteInterface(owner) {}
};

// The history's state for one document read: the relations read so far, so
// that a manager takes only references that really name relations.
class ReadInterface : public akPF::BaseReadInterface {
public:
    explicit ReadInterface(akPF::ReadInterface& owner) : BaseReadInterface(owner) {}
    // Frees the relations read that no manager took (a damaged file): nothing
    // else holds them.
    ~ReadInterface() override;
    vn::set<Relation*> relationsRead;
    vn::set<Relation*> relationsTaken;
    // The managers read so far, so that an owner takes only a reference that
    // really names one; an owner that takes one removes it.
    vn::set<Manager*> managersRead;
};

// Connects onRegisterPackets to the call context's bus, once per bus.
void registerPacketsHook();
// Registers both packet types and attaches the history's client interface.
void onRegisterPackets(akPF::RegisterPacketsMsg& message);

// Writes the manager's whole packet (not a reference to it); nothing for a
// null manager. A write without the manager's type registered fails.
void writeManagerReference(WriteInterface* out, Manager* manager);
void writeRelationReference(WriteInterface* out, Relation* relation);

// A count read from a file; a negative one, or one larger than the rest of
// the packet can hold, fails the read (and gives 0).
int readCount(ioReadContext& c);

}  // namespace akHST
