// Storage faults on purpose, for tests: the Nth SQLite statement the host
// starts (counted from 1, over every connection) fails with a chosen code,
// once or from there on, as a full disk, a locked file or a failing disk
// would make it fail. Off unless a test arms it; a program never does.
#pragma once

#include <sqlite3.h>

namespace pbxhost::storage_faults {

struct Plan {
    int at = 0;              // 0: no fault
    int code = SQLITE_FULL;  // SQLITE_FULL, SQLITE_BUSY, SQLITE_IOERR ...
    bool fromThereOn = false;
};

void Arm(const Plan& plan);
void Disarm();
// Statements started since the last Arm or Disarm.
int Started();
// Statements failed on purpose since then.
int Injected();

// Called as a statement starts on db. 0: run it. Otherwise the statement
// must not run and this code is its result; db's error code and message are
// then those of a real failure of that code, for the caller to report.
int BeforeStatement(sqlite3* db);

}  // namespace pbxhost::storage_faults
