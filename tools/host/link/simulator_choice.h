// What the built-in exchange simulator plays, as the host's options choose it.
#pragma once

namespace pbxhost {

struct SimulatorChoice {
    unsigned seed = 1;
    bool faults = false;          // the simulator's line faults, played now and then
    bool wakeUpAtOnce = false;    // answer a wake-up order at once, not at its time
    int callsAtStart = 1;
    int callEveryMs = 5000;       // 0: no further calls
    bool verbose = false;         // print the simulator's account of every exchange
};

}  // namespace pbxhost
