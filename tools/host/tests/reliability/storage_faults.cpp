#include "reliability/storage_faults.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace storage_faults {
namespace {

// What a file operation can meet.
enum Exposure : unsigned { kFull = 1, kBusy = 2, kIoError = 4 };

std::mutex g_mutex;
Plan g_plan;
int g_full = 0, g_busy = 0, g_io = 0, g_operations = 0, g_injected = 0;
std::atomic<bool> g_armed{false};

int& CounterOf(int code) { return code == SQLITE_FULL ? g_full : code == SQLITE_BUSY ? g_busy : g_io; }

// 0: let the operation run; otherwise the code it fails with (ioCode, the
// system VFS's own extended code, for an I/O error).
int Fault(unsigned exposure, int ioCode) {
    if (!g_armed.load(std::memory_order_relaxed)) return SQLITE_OK;
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_operations;
    if (exposure & kFull) ++g_full;
    if (exposure & kBusy) ++g_busy;
    if (exposure & kIoError) ++g_io;
    const unsigned wanted = g_plan.code == SQLITE_FULL ? kFull : g_plan.code == SQLITE_BUSY ? kBusy : kIoError;
    if (g_plan.at <= 0 || (exposure & wanted) == 0) return SQLITE_OK;
    const int n = CounterOf(g_plan.code);
    if (n != g_plan.at && !(g_plan.fromThereOn && n > g_plan.at)) return SQLITE_OK;
    ++g_injected;
    return g_plan.code == SQLITE_IOERR ? ioCode : g_plan.code;
}

// The system's file follows ours in the same allocation.
struct File {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }

int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    if (const int code = Fault(kIoError, SQLITE_IOERR_READ)) return code;
    return Real(f)->pMethods->xRead(Real(f), data, amount, offset);
}

int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    if (const int code = Fault(kFull | kIoError, SQLITE_IOERR_WRITE)) return code;
    return Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (const int code = Fault(kIoError, SQLITE_IOERR_TRUNCATE)) return code;
    return Real(f)->pMethods->xTruncate(Real(f), size);
}

// Not done, nor failed: no test here cuts the power, and a real sync at
// every commit would make the sweep crawl. A failed sync leaves a commit
// neither made nor undone (the frames written before it come back when the
// log is next recovered), which no caller can tell apart.
int Sync(sqlite3_file*, int) { return SQLITE_OK; }

int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    if (const int code = Fault(kIoError, SQLITE_IOERR_FSTAT)) return code;
    return Real(f)->pMethods->xFileSize(Real(f), size);
}

int Lock(sqlite3_file* f, int level) {
    if (const int code = Fault(kBusy | kIoError, SQLITE_IOERR_LOCK)) return code;
    return Real(f)->pMethods->xLock(Real(f), level);
}

int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }

int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }

int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }

int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }

int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    if (const int code = Fault(kIoError, SQLITE_IOERR_SHMMAP)) return code;
    return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}

// The write-ahead log's writer and checkpoint locks, which another
// connection may hold for a while. The recovery lock after them is held for
// a moment after a crash, and the read marks are SQLite's own to juggle.
constexpr int kExclusiveShmLocks = 2;

int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    // Taking one can meet another holder; giving one back cannot fail.
    if ((flags & SQLITE_SHM_LOCK) && (flags & SQLITE_SHM_EXCLUSIVE) && offset < kExclusiveShmLocks)
        if (const int code = Fault(kBusy, SQLITE_BUSY)) return code;
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}

void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }

int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }

int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}

int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
}

const sqlite3_io_methods kMethods = {
    3,          Close,      Read,     Write,      Truncate,  Sync,  FileSize,   Lock,
    Unlock,     CheckReservedLock,    FileControl, SectorSize, DeviceCharacteristics,
    ShmMap,     ShmLock,    ShmBarrier, ShmUnmap, Fetch,     Unfetch,
};

sqlite3_vfs* System(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    File* ours = reinterpret_cast<File*>(file);
    ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
    ours->base.pMethods = nullptr;
    const int result = System(vfs)->xOpen(System(vfs), name, ours->real, flags, outFlags);
    // Without methods the file is not open and SQLite closes nothing.
    if (ours->real->pMethods != nullptr) {
        // Only what the system's file offers: a version 1 file has no shared memory.
        static sqlite3_io_methods v1 = [] {
            sqlite3_io_methods m = kMethods;
            m.iVersion = 1;
            return m;
        }();
        static sqlite3_io_methods v2 = [] {
            sqlite3_io_methods m = kMethods;
            m.iVersion = 2;
            return m;
        }();
        const int version = ours->real->pMethods->iVersion;
        ours->base.pMethods = version >= 3 ? &kMethods : version == 2 ? &v2 : &v1;
    }
    return result;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncDir) { return System(vfs)->xDelete(System(vfs), name, syncDir); }

int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return System(vfs)->xAccess(System(vfs), name, flags, out);
}

int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return System(vfs)->xFullPathname(System(vfs), name, size, out);
}

void* DlOpen(sqlite3_vfs* vfs, const char* name) { return System(vfs)->xDlOpen(System(vfs), name); }
void DlError(sqlite3_vfs* vfs, int size, char* out) { System(vfs)->xDlError(System(vfs), size, out); }
void (*DlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return System(vfs)->xDlSym(System(vfs), handle, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* handle) { System(vfs)->xDlClose(System(vfs), handle); }
int Randomness(sqlite3_vfs* vfs, int size, char* out) { return System(vfs)->xRandomness(System(vfs), size, out); }
// Waits for a lock come back at once: time has no part in these faults.
int Sleep(sqlite3_vfs*, int microseconds) { return microseconds; }
int CurrentTime(sqlite3_vfs* vfs, double* out) { return System(vfs)->xCurrentTime(System(vfs), out); }
int GetLastError(sqlite3_vfs* vfs, int size, char* out) { return System(vfs)->xGetLastError(System(vfs), size, out); }
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return System(vfs)->xCurrentTimeInt64(System(vfs), out);
}

void Install() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs shim{};
        shim.iVersion = 2;
        shim.szOsFile = static_cast<int>(sizeof(File)) + system->szOsFile;
        shim.mxPathname = system->mxPathname;
        shim.zName = "storage-faults";
        shim.pAppData = system;
        shim.xOpen = Open;
        shim.xDelete = Delete;
        shim.xAccess = Access;
        shim.xFullPathname = FullPathname;
        shim.xDlOpen = DlOpen;
        shim.xDlError = DlError;
        shim.xDlSym = DlSym;
        shim.xDlClose = DlClose;
        shim.xRandomness = Randomness;
        shim.xSleep = Sleep;
        shim.xCurrentTime = CurrentTime;
        shim.xGetLastError = GetLastError;
        shim.xCurrentTimeInt64 = CurrentTimeInt64;
        sqlite3_vfs_register(&shim, 1);
    });
}

}  // namespace

void Arm(const Plan& plan) {
    Install();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_plan = plan;
    g_full = g_busy = g_io = g_operations = g_injected = 0;
    g_armed = true;
}

void Disarm() {
    Install();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_plan = Plan{};
    g_armed = false;
}

int Counted(int code) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return CounterOf(code);
}

int Operations() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_operations;
}

int Injected() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_injected;
}

}  // namespace storage_faults
