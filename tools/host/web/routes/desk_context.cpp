/*
 * Lends database readers to requests and passes orders on to the store's queue. Read takes a
 * reader from the pool or opens one, runs the work and puts the reader back; Queue does not use
 * the pool and writes a console line for each order queued. The pool is the state that requests
 * share here, guarded by poolMutex.
 */
#include "web/routes/desk_context.h"


namespace pbxhost {
namespace {

// Limits the idle readers kept, not those in use: if six requests read at once, up to four readers
// are kept and the others closed.
constexpr size_t kPooledReaders = 4;

}  // namespace

DeskContext::DeskContext(const DeskSettings& s, Store& st, LiveState& l, Console& c)
    : settings(s), store(st), live(l), console(c) {}

// Readers are kept for the next request, their caches warm.
bool DeskContext::Read(const std::function<bool(DeskReader&, std::string&)>& work, std::string& error) {
    std::unique_ptr<DeskReader> reader;
    {
        // Held only while the pool is touched; opening and work run without it, so a long read
        // does not block other requests.
        std::lock_guard<std::mutex> lock(poolMutex);
        if (!pool.empty()) {
            reader = std::move(pool.back());
            pool.pop_back();
        }
    }
    if (!reader) reader = DeskReader::Open(settings.database, error);
    if (!reader) return false;
    const bool ok = work(*reader, error);
    std::lock_guard<std::mutex> lock(poolMutex);
    // A reader whose work failed is closed instead of being lent again.
    if (ok && pool.size() < kPooledReaders) pool.push_back(std::move(reader));
    return ok;
}

OrderResult DeskContext::Queue(const DeskRequest& req, const HostOrder& command, int64_t& id, std::string& error) {
    const OrderResult result = QueueOrder(store, command, id, error);
    if (result != OrderResult::kQueued) return result;
    console.Line("host: command " + std::to_string(id) + " (" + Describe(command) + ") queued from the front desk (" +
                 req.remote_addr + ")");
    return result;
}

}  // namespace pbxhost
