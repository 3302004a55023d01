#pragma once

// The host's timers as the core holds them: the host creates them, the
// application publishes them in the call information and deletes them at
// shutdown. Timer creation and the idle pump come with the idle functions.

namespace akEV {

class Timers {
public:
    Timers() = default;
    virtual ~Timers() = default;
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;
};

}  // namespace akEV
