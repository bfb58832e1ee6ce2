// Sessions of the page's visitors, their anti-forgery tokens, and the rate
// at which one client may ask.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace pbxhost {

// 32 bytes from the system's random source, as 64 hex digits.
std::string RandomToken();

// Compares in a time that does not depend on where the texts differ.
bool SameSecret(const std::string& a, const std::string& b);

// The value of one cookie in a Cookie header, or empty.
std::string CookieValue(const std::string& header, const std::string& name);

class SessionTable {
public:
    using Clock = std::chrono::steady_clock;
    explicit SessionTable(size_t capacity = 512, Clock::duration idle = std::chrono::hours(12));

    // A new session; its id goes into the cookie.
    std::string Create(bool loggedIn);
    // False for an unknown or expired id; else the session's fields.
    bool Find(const std::string& id, std::string& csrf, bool& loggedIn);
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
    };
    void DropExpired(Clock::time_point now);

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
    bool Allow(const std::string& client);
    bool Allow(const std::string& client, Clock::time_point now);

private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    double burst_, perSecond_;
    size_t clients_;
    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
};

}  // namespace pbxhost
