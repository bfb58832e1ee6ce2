// Sessions of the page's visitors, their anti-forgery tokens, and the rate
// at which one client may ask.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "web/server/desk_http.h"

namespace pbxhost {

// 32 bytes from the system's random source, as 64 hex digits.
std::string RandomToken();

// Compares in a time that does not depend on where the texts differ.
bool SameSecret(const std::string& a, const std::string& b);


class SessionTable {
public:
    using Clock = std::chrono::steady_clock;
    explicit SessionTable(size_t capacity = 512, Clock::duration idle = std::chrono::hours(12));
    // An open page comes back every few seconds; a holder silent this long
    // (a closed browser) leaves the allowance to the next session.
    static constexpr Clock::duration kHold = std::chrono::minutes(2);

    // A new session of a client address; its id goes into the cookie.
    // proven: made by a log-in, so already in use. Its anti-forgery token
    // into csrf when given.
    std::string Create(bool loggedIn, const std::string& address, bool proven = false, std::string* csrf = nullptr);
    // False for an unknown or expired id, or one shown from another address
    // than its own (a cookie replayed by another server of the same host,
    // which a browser sends it too); else the session's fields, and into
    // own whether it holds its address's one allowance for a session: the
    // first to come back holds it while it keeps coming back (see kHold).
    bool Find(const std::string& id, const std::string& address, std::string& csrf, bool& loggedIn,
              bool* own = nullptr);
    bool Find(const std::string& id, const std::string& address, std::string& csrf, bool& loggedIn, bool* own,
              Clock::time_point now);
    void Remove(const std::string& id);

    // A message for the session's next page (after a form's redirect).
    void SetNotice(const std::string& id, const std::string& text, bool isError);
    std::string TakeNotice(const std::string& id, bool& isError);

private:
    struct Session {
        std::string csrf;
        bool loggedIn = false;
        std::string notice;
        bool noticeIsError = false;
        Clock::time_point lastUsed;
        std::string address;
        bool returned = false;  // its cookie has come back at least once
        bool own = false;       // holds its address's allowance for a session
    };
    void DropExpired(Clock::time_point now);
    // Whether the session holds its address's allowance for a session, or
    // takes it now, free since its holder stopped coming back.
    bool Holds(std::map<std::string, Session>::iterator it, Clock::time_point now);

    size_t capacity_;
    Clock::duration idle_;
    std::mutex mutex_;
    std::map<std::string, Session> sessions_;
};

// A token bucket per client: burst requests at once, then rate a second.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    RateLimiter(double burst, double perSecond, size_t clients = 4096);
    // Takes one request from the client's bucket; false when it is empty.
    bool Allow(const std::string& client);
    bool Allow(const std::string& client, Clock::time_point now);
    // Whether the client's bucket is empty, taking nothing.
    bool Spent(const std::string& client);

private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    Bucket& Find(const std::string& client, Clock::time_point now);
    double burst_, perSecond_;
    size_t clients_;
    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
};

}  // namespace pbxhost
