/*
 * Makes and compares random secrets, and keeps two in-memory tables, each under its own mutex:
 * sessions by id and request buckets by client. A session starts in Create, is refreshed by each
 * successful Find, and ends by Remove, by idling too long or by eviction from a full table. No
 * timer runs: expiry, a bucket's refill and the handover of an address's allowance are worked out
 * from elapsed time when a request comes in. The private helpers take no lock, so their callers
 * must already hold it.
 */
#include "web/gate/desk_security.h"

#include <sys/random.h>

#include <cstdio>
#include <algorithm>
#include <cstdint>

namespace pbxhost {

std::string RandomToken() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        // A call may deliver fewer bytes than asked or fail; got moves on only by what arrived,
        // and the next call asks for the rest.
        if (n > 0) got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        // High half first, so 0xa7 becomes "a7". The bytes are unsigned, which keeps the shifted
        // index within 0 to 15.
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

bool SameSecret(const std::string& a, const std::string& b) {
    // Only a wrong access token can differ in length; its length is no secret worth hiding.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences are gathered over the whole length with no early exit: 'a' against 'c' leaves
    // 0x02 in diff, and no later byte can clear it.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

SessionTable::SessionTable(size_t capacity, Clock::duration idle) : capacity_(capacity), idle_(idle) {}

void SessionTable::DropExpired(Clock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (now - it->second.lastUsed > idle_) it = sessions_.erase(it);
        else ++it;
    }
}

std::string SessionTable::Create(bool loggedIn, const std::string& address, bool proven, std::string* csrf) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    DropExpired(now);
    if (sessions_.size() >= capacity_) {
        // Full: the one used longest ago makes room, first among those whose
        // cookie never came back, so that a flood of new visitors cannot push
        // out a clerk's session in use.
        auto oldest = sessions_.end();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            // false sorts before true, so a session that never returned goes before one that did,
            // even if used more recently; lastUsed decides only between equals.
            if (oldest == sessions_.end() || it->second.returned < oldest->second.returned ||
                (it->second.returned == oldest->second.returned && it->second.lastUsed < oldest->second.lastUsed))
                oldest = it;
        }
        sessions_.erase(oldest);
    }
    const std::string id = RandomToken();
    Session& s = sessions_[id];
    s.csrf = RandomToken();
    s.loggedIn = loggedIn;
    s.lastUsed = now;
    s.address = address;
    s.returned = proven;
    if (csrf != nullptr) *csrf = s.csrf;
    return id;
}

bool SessionTable::Find(const std::string& id, const std::string& address, std::string& csrf, bool& loggedIn,
                        bool* own) {
    return Find(id, address, csrf, loggedIn, own, Clock::now());
}

bool SessionTable::Find(const std::string& id, const std::string& address, std::string& csrf, bool& loggedIn,
                        bool* own, Clock::time_point now) {
    if (id.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    // A wrong address leaves the session in place, so its rightful client can go on using it.
    if (it == sessions_.end() || it->second.address != address) return false;
    if (now - it->second.lastUsed > idle_) {
        sessions_.erase(it);
        return false;
    }
    // Must come before lastUsed is refreshed: Holds measures the silence since the previous
    // request, which would otherwise always be zero.
    if (own != nullptr) *own = Holds(it, now);
    it->second.lastUsed = now;
    it->second.returned = true;
    csrf = it->second.csrf;
    loggedIn = it->second.loggedIn;
    return true;
}

// A holder heard from within kHold keeps the allowance without a scan. Otherwise the session
// claims it and gives it up if another of the same address holds it and is not silent. Say A holds
// it and is silent for three minutes while B asks: B takes it. When A returns, its own flag is
// still set but too old to count, and the scan finds B and clears it.
bool SessionTable::Holds(std::map<std::string, Session>::iterator it, Clock::time_point now) {
    Session& s = it->second;
    if (s.own && now - s.lastUsed <= kHold) return true;
    s.own = true;
    for (const auto& other : sessions_)
        if (&other.second != &s && other.second.own && other.second.address == s.address &&
            now - other.second.lastUsed <= kHold)
            s.own = false;
    return s.own;
}

void SessionTable::Remove(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.erase(id);
}

void SessionTable::SetNotice(const std::string& id, const std::string& text, bool isError) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    it->second.notice = text;
    it->second.noticeIsError = isError;
}

std::string SessionTable::TakeNotice(const std::string& id, bool& isError) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return "";
    isError = it->second.noticeIsError;
    std::string text;
    // The swap empties the stored notice, so it is shown once; a second call returns an empty
    // text.
    text.swap(it->second.notice);
    return text;
}

RateLimiter::RateLimiter(double burst, double perSecond, size_t clients)
    : burst_(burst), perSecond_(perSecond), clients_(clients) {}

bool RateLimiter::Allow(const std::string& client) { return Allow(client, Clock::now()); }

// Gives the client's bucket, refilled up to now, or a new full one. The reference points into
// buckets_, so it may be used only while the caller holds mutex_.
RateLimiter::Bucket& RateLimiter::Find(const std::string& client, Clock::time_point now) {
    auto it = buckets_.find(client);
    if (it == buckets_.end()) {
        if (buckets_.size() >= clients_) {
            // Buckets that have filled up again hold nothing worth keeping.
            for (auto b = buckets_.begin(); b != buckets_.end();) {
                const double seconds = std::chrono::duration<double>(now - b->second.at).count();
                // A refilled bucket equals the one a newcomer gets, so dropping it changes no
                // client's allowance.
                if (b->second.tokens + seconds * perSecond_ >= burst_) b = buckets_.erase(b);
                else ++b;
            }
            // Still full: the one touched longest ago goes. Refusing the
            // newcomer instead would let many addresses lock out everyone
            // else, the clerk too.
            if (buckets_.size() >= clients_) {
                auto oldest = buckets_.begin();
                for (auto b = buckets_.begin(); b != buckets_.end(); ++b)
                    if (b->second.at < oldest->second.at) oldest = b;
                buckets_.erase(oldest);
            }
        }
        it = buckets_.emplace(client, Bucket{burst_, now}).first;
    }
    Bucket& b = it->second;
    const double seconds = std::chrono::duration<double>(now - b.at).count();
    // now is read before the lock is taken, so another thread may have stored a later time; then
    // nothing is added and the time does not move back. With burst 5 and 2 a second, 0.5 tokens
    // become 3.5 after 1.5 seconds and stop at 5 after ten.
    if (seconds > 0) {
        b.tokens = std::min(burst_, b.tokens + seconds * perSecond_);
        b.at = now;
    }
    return b;
}

bool RateLimiter::Allow(const std::string& client, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    Bucket& b = Find(client, now);
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

bool RateLimiter::Spent(const std::string& client) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = buckets_.find(client);
    if (it == buckets_.end()) return false;
    const double seconds = std::chrono::duration<double>(now - it->second.at).count();
    // Worked out without storing it, so asking creates no bucket and does not make one look
    // recently used. At 0.1 a second, 0.2 tokens count as spent for about 8 seconds.
    return it->second.tokens + seconds * perSecond_ < 1.0;
}

}  // namespace pbxhost
