/*
 * Keeps connection records in doubly linked lists and takes them out again, even while a signal is
 * sending. A member connection is two partnered records, one in the signal's list and one in the
 * subscriber's, and destroying either takes the other along. A record that a send is using is only
 * marked; the release that ends its last use destroys it.
 */
#include "Base/vnRTB.h"

namespace vnRTB {

namespace {

void linkAtHead(ConnectionList& list, Connection* record) {
    record->list = &list;
    record->prev = nullptr;
    record->next = list.head;
    if (list.head) list.head->prev = record;
    list.head = record;
}

void unlink(Connection* record) {
    if (!record->list) return;
    if (record->prev)
        record->prev->next = record->next;
    else
        record->list->head = record->next;
    if (record->next) record->next->prev = record->prev;
    record->list = nullptr;
    record->next = nullptr;
    record->prev = nullptr;
}

ObjCClient::Forwarder& forwarder() {
    // Built on first use, so a forwarder can be installed even during static initialization.
    static ObjCClient::Forwarder sForwarder;
    return sForwarder;
}

}  // namespace

void ConnectionList::disconnectAll() {
    Connection* record = head;
    head = nullptr;
    while (record) {
        Connection* next = record->next;
        // With list cleared, a record kept alive by a running send doesn't touch this list on its
        // release, when the list may be gone.
        record->list = nullptr;
        record->next = nullptr;
        record->prev = nullptr;
        Connection::destroy(record);
        record = next;
    }
}

void Connection::destroy(Connection* record) {
    // Both links are cut before the recursive call, which therefore finds no partner and goes no
    // deeper.
    if (Connection* other = record->partner) {
        other->partner = nullptr;
        record->partner = nullptr;
        destroy(other);
    }
    // The memory must outlive the send, which still reads next from this record.
    if (record->useCount != 0) {
        record->disconnected = true;
        return;
    }
    unlink(record);
    delete record->function;
    delete record;
}

Connection* connectMember(ConnectionList& signal, FunctionBase* function, ConnectionList& client) {
    Connection* inClient = new Connection;
    Connection* inSignal = new Connection;
    inSignal->function = function;
    inClient->partner = inSignal;
    inSignal->partner = inClient;
    linkAtHead(client, inClient);
    linkAtHead(signal, inSignal);
    return inSignal;
}

Connection* connectGlobal(ConnectionList& signal, FunctionBase* function) {
    Connection* record = new Connection;
    record->function = function;
    linkAtHead(signal, record);
    return record;
}

void disconnect(ConnectionList& signal, Connection* handle) {
    for (Connection* record = signal.head; record; record = record->next) {
        if (record == handle) {
            Connection::destroy(record);
            return;
        }
    }
}

ObjCClient::~ObjCClient() {
    mTarget = nullptr;
    mSelector = nullptr;
    mClient.disconnectAll();
}

void ObjCClient::setForwarder(Forwarder f) { forwarder() = std::move(f); }

void ObjCClient::forward(void* argument) {
    const Forwarder& f = forwarder();
    if (f && mTarget) f(mTarget, mSelector, argument);
}

}  // namespace vnRTB
