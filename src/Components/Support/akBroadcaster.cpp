/*
 * Tears down the bus; watched flags must outlive it, being written here.
 */
#include "Support/akBroadcaster.h"

namespace akSupport {

Broadcaster::~Broadcaster() {
    for (auto& entry : mSignals)
        for (SigBase* sig : entry.second) delete sig;
    mSignals.clear();
    for (bool* flag : mFlags) *flag = true;
}

}  // namespace akSupport
