/*
 * Gives the request handlers their common tools: checked parameters, the reply's language, short
 * responses, and a DeskContext that lends out database readers and queues orders. The pool of
 * readers is shared between requests and guarded by poolMutex, which is held while a reader is
 * taken or put back but not while it works.
 */
#include "web/desk_context.h"

#include "common/host_time.h"
#include "web/desk_security.h"

namespace pbxhost {
namespace {

constexpr size_t kPooledReaders = 4;

}  // namespace

std::string Today() { return IsoNow().substr(0, 10); }

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::optional<std::string> Param(const httplib::Request& req, const std::string& name) {
    if (!req.has_param(name.c_str())) return std::nullopt;
    return req.get_param_value(name.c_str());
}

bool NumberParam(const httplib::Request& req, const char* name, int low, int high, int& value, DeskSay& error) {
    // A missing parameter is no error: value keeps the default the caller put in it.
    if (!req.has_param(name)) return true;
    const std::string text = req.get_param_value(name);
    // At most nine digits keeps std::stoi within an int, as 999999999 still fits. A sign is not a
    // digit, so "-5" is refused whatever low is.
    bool digits = !text.empty() && text.size() <= 9;
    for (unsigned char c : text) digits = digits && c >= '0' && c <= '9';
    const int parsed = digits ? std::stoi(text) : -1;
    if (!digits || parsed < low || parsed > high) {
        error = {&DeskMessages::wholeNumber, {name, std::to_string(low), std::to_string(high)}};
        return false;
    }
    value = parsed;
    return true;
}

DeskLanguage RequestLanguage(const httplib::Request& req, DeskLanguage fallback) {
    return ChooseLanguage(Param(req, "lang"), CookieValue(req.get_header_value("Cookie"), kLanguageCookie),
                          req.get_header_value("Accept-Language"), fallback);
}

void Plain(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

void Json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json; charset=utf-8");
}

void SeeOther(httplib::Response& res, const std::string& where) {
    // After a 303 the browser fetches the new place with GET, so reloading that page does not send
    // the form again.
    res.status = 303;
    res.set_header("Location", where);
}

DeskContext::DeskContext(const DeskSettings& s, Store& st, LiveState& l, Console& c)
    : settings(s), store(st), live(l), console(c) {}

// Readers are kept for the next request, their caches warm.
bool DeskContext::Read(const std::function<bool(DeskReader&, std::string&)>& work, std::string& error) {
    std::unique_ptr<DeskReader> reader;
    {
        std::lock_guard<std::mutex> lock(poolMutex);
        if (!pool.empty()) {
            reader = std::move(pool.back());
            pool.pop_back();
        }
    }
    // With the pool empty a new reader is opened instead of waiting for one. kPooledReaders limits
    // how many are kept, not how many are in use.
    if (!reader) reader = DeskReader::Open(settings.database, error);
    if (!reader) return false;
    const bool ok = work(*reader, error);
    std::lock_guard<std::mutex> lock(poolMutex);
    // A reader whose work failed, or that finds the pool full, is closed on return. It was
    // declared before the lock, so that happens after the mutex is released.
    if (ok && pool.size() < kPooledReaders) pool.push_back(std::move(reader));
    return ok;
}

OrderResult DeskContext::Queue(const httplib::Request& req, const HostOrder& command, int64_t& id, std::string& error) {
    const OrderResult result = QueueOrder(store, command, id, error);
    // Just the orders that were queued reach the console; the line below needs the id they were
    // given.
    if (result != OrderResult::kQueued) return result;
    console.Line("host: command " + std::to_string(id) + " (" + Describe(command) + ") queued from the front desk (" +
                 ClientAddress(settings, req.remote_addr, req.get_header_value(kPeerHeader)) + ")");
    return result;
}

}  // namespace pbxhost
