// pbxlink-host's exit statuses. The service's unit names the two that no
// restart can mend in RestartPreventExitStatus; the others may pass.
#pragma once

namespace pbxhost {

enum ExitStatus : int {
    kExitStopped = 0,       // a stop (signal, --duration) or a command done
    kExitCouldNotStart = 1, // may pass: a port in use, a line or converter down, another host on the database
    kExitBadSettings = 2,   // a bad command line, settings file line, price or order
    kExitStoreFailed = 3,   // the database refused a report during the run
    kExitRefused = 4,       // what the settings name cannot be used: a secret file refused, a program or
                            // library missing, the database's or trace's directory missing or not writable
};

}  // namespace pbxhost
