#include "store/storage_faults.h"

#include <atomic>
#include <mutex>

namespace pbxhost::storage_faults {
namespace {

std::mutex g_mutex;
Plan g_plan;
int g_started = 0;
int g_injected = 0;
// Keeps the unarmed path to one load.
std::atomic<bool> g_armed{false};

void FailWith(sqlite3_context* context, int, sqlite3_value** values) {
    sqlite3_result_error_code(context, sqlite3_value_int(values[0]));
}

// Leaves db's error state as a real failure of code would: a statement of
// its own fails with it through a function made for the purpose.
void SetError(sqlite3* db, int code) {
    static const char kSql[] = "SELECT pbxlink_storage_fault(?1)";
    sqlite3_stmt* statement = nullptr;
    // Made once per connection: making it again would expire its statements.
    if (sqlite3_prepare_v2(db, kSql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_create_function_v2(db, "pbxlink_storage_fault", 1, SQLITE_UTF8, nullptr, FailWith, nullptr, nullptr,
                                   nullptr);
        sqlite3_prepare_v2(db, kSql, -1, &statement, nullptr);
    }
    if (statement != nullptr) {
        sqlite3_bind_int(statement, 1, code);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
}

}  // namespace

void Arm(const Plan& plan) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_plan = plan;
    g_started = g_injected = 0;
    g_armed = plan.at > 0;
}

void Disarm() { Arm(Plan{}); }

int Started() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_started;
}

int Injected() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_injected;
}

int BeforeStatement(sqlite3* db) {
    if (!g_armed.load(std::memory_order_relaxed)) return 0;
    int code = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const int n = ++g_started;
        if (n == g_plan.at || (g_plan.fromThereOn && n > g_plan.at)) {
            code = g_plan.code;
            ++g_injected;
        }
    }
    if (code != 0) SetError(db, code);
    return code;
}

}  // namespace pbxhost::storage_faults
