#pragma once
// The client's state as the worker threads of the companion follow it.

namespace examprotect {

struct ClientStates {
    enum ClientState {
        kClientUnknown = 0,
        kClientRunning = 1,
        kClientClosed = 2,
        kClientCrashed = 3
    };
};

}  // namespace examprotect
