// A request as the desk's server read it and an answer as the routes fill
// it: what the gate, the routes and the renderers see of HTTP. Header names
// compare without regard to case. The member names are those the routes
// were first written against.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace pbxhost {

struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
bool SameName(const std::string& a, const std::string& b);

struct DeskRequest {
    std::string method;       // GET, HEAD or POST
    int version = 11;         // HTTP/1.1: 11; HTTP/1.0: 10
    std::string target;       // as sent: the path and the query
    std::string path;         // decoded, without the query
    std::string remote_addr;  // the connection's peer: an IPv4 client of a dual-stack socket as IPv4
    std::multimap<std::string, std::string, CaseLess> headers;
    std::multimap<std::string, std::string> params;  // the query's, decoded
    std::string body;
    std::smatch matches;  // the route's pattern against path

    bool has_header(const std::string& name) const { return headers.count(name) != 0; }
    // The first value of the header, or empty.
    std::string get_header_value(const std::string& name) const;
    bool has_param(const std::string& name) const { return params.count(name) != 0; }
    std::string get_param_value(const std::string& name) const;
};

// Where a streamed answer's body goes: false when the client is gone or
// stopped reading.
class DeskSink {
public:
    virtual ~DeskSink() = default;
    virtual bool write(const char* data, size_t size) = 0;
    virtual void done() = 0;
};

struct DeskResponse {
    int status = -1;  // -1: no route took it
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Set instead of body for an answer written as it is made (chunked):
    // false when it stopped before its end, so the client sees a cut answer.
    std::function<bool(DeskSink&)> stream;

    bool has_header(const std::string& name) const;
    // Replaces a header of the same name (Set-Cookie is added to).
    void set_header(const std::string& name, const std::string& value);
    void set_content(const std::string& text, const std::string& type);
    void set_chunked_content_provider(const std::string& type, std::function<bool(DeskSink&)> provider);
};

// %XX and, in a query, '+' as a space; malformed escapes are kept as sent.
std::string DecodeUrl(const std::string& text, bool query);
// Splits a request target into its decoded path and parameters.
void SplitTarget(const std::string& target, std::string& path, std::multimap<std::string, std::string>& params);

// An answer's status line and headers: the route's, but for any that would
// split the answer (a CR, LF or NUL) and those the server sets itself; HSTS
// over TLS; the body's length, or when length is null, chunked (HTTP/1.1)
// or to the connection's end (HTTP/1.0: then keepAlive is false).
std::string AnswerHead(int status, const std::vector<std::pair<std::string, std::string>>& headers, bool tls,
                       bool keepAlive, const std::string* length, bool chunked = true);

// The value of one cookie in a Cookie header, or empty.
std::string CookieValue(const std::string& header, const std::string& name);

// The reason phrase of a status ("Not Found").
const char* StatusText(int status);

}  // namespace pbxhost
