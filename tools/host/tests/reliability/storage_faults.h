// Storage faults on purpose, beneath SQLite: a VFS of the tests' own, made
// the default once a test arms it, passes every file operation of every
// connection (the backup API's too) to the system's VFS and fails the Nth
// one that a full disk, a lock held elsewhere or a failing disk would fail
// (counted from 1 over every connection), once or from there on, with the
// code the system's VFS gives for it. Syncs pass as done and are not
// failed. The program never registers it.
#pragma once

#include <sqlite3.h>

namespace storage_faults {

struct Plan {
    int at = 0;              // the Nth operation of the code's kind; 0: none
    int code = SQLITE_FULL;  // SQLITE_FULL (writes), SQLITE_BUSY (locks), SQLITE_IOERR (any I/O)
    bool fromThereOn = false;
};

// Counting starts afresh; connections opened from here on go through the shim.
void Arm(const Plan& plan);
// Operations pass untouched and uncounted.
void Disarm();
// Operations since the last Arm that a fault of the code could fail.
int Counted(int code);
// Operations since then that any of the three could fail.
int Operations();
// Operations failed on purpose since then.
int Injected();

}  // namespace storage_faults
