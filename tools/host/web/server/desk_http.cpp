/*
 * Takes apart what a request carries (target, parameters, cookies) and builds the head of an
 * answer. SplitTarget fills the path and parameters that DeskRequest's getters look up. Routes
 * collect headers and a body or stream in DeskResponse, and AnswerHead turns the status and
 * headers into the text sent before the body.
 */
#include "web/server/desk_http.h"

#include <strings.h>

namespace pbxhost {
namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Tells whether a text can stand in a header line without ending it early.
bool Clean(const std::string& text) {
    for (const char c : text)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

}  // namespace

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

bool SameName(const std::string& a, const std::string& b) {
    // The sizes are compared too, because strcasecmp stops at a NUL inside a name.
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string DeskRequest::get_header_value(const std::string& name) const {
    // For a missing name lower_bound gives the next greater one, or the end, so the name found has
    // to be compared.
    const auto it = headers.lower_bound(name);  // the first of its name
    return it == headers.end() || !SameName(it->first, name) ? std::string() : it->second;
}

std::string DeskRequest::get_param_value(const std::string& name) const {
    // Unlike header names, parameter names are matched with their case.
    const auto it = params.lower_bound(name);
    return it == params.end() || it->first != name ? std::string() : it->second;
}

bool DeskResponse::has_header(const std::string& name) const {
    for (const auto& h : headers)
        if (SameName(h.first, name)) return true;
    return false;
}

void DeskResponse::set_header(const std::string& name, const std::string& value) {
    // Several cookies need a header line each, so they are always appended; replacing would lose
    // the earlier ones.
    if (!SameName(name, "Set-Cookie")) {
        for (auto& h : headers) {
            if (SameName(h.first, name)) {
                h.second = value;
                return;
            }
        }
    }
    headers.emplace_back(name, value);
}

void DeskResponse::set_content(const std::string& text, const std::string& type) {
    body = text;
    // Body and stream exclude each other: whichever setter is called last drops what the other
    // left.
    stream = nullptr;
    set_header("Content-Type", type);
    // A status set beforehand, such as the 400 of an error page, is kept.
    if (status == -1) status = 200;
}

void DeskResponse::set_chunked_content_provider(const std::string& type, std::function<bool(DeskSink&)> provider) {
    body.clear();
    stream = std::move(provider);
    set_header("Content-Type", type);
    if (status == -1) status = 200;
}

std::string DecodeUrl(const std::string& text, bool query) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must be there: "%41" gives 4 * 16 + 1 = 65, an "A", while "%4" at the end
        // stays as it is. The result is not decoded again, so "%2541" becomes "%41".
        if (c == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
            out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else if (c == '+' && query) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

void SplitTarget(const std::string& target, std::string& path, std::multimap<std::string, std::string>& params) {
    const size_t mark = target.find('?');
    // Without a "?" mark is npos, and substr takes the whole target. A "+" in the path stays a
    // plus.
    path = DecodeUrl(target.substr(0, mark), false);
    params.clear();
    if (mark == std::string::npos) return;
    const std::string query = target.substr(mark + 1);
    size_t at = 0;
    // Empty items are skipped: "a=1&&b" gives a with "1" and b with an empty value.
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(at, end - at);
        if (!item.empty()) {
            // Split at the first "=" and before decoding, so "a=b=c" gives a the value "b=c", and
            // an encoded "&" or "=" stays part of its value.
            const size_t equals = item.find('=');
            params.emplace(DecodeUrl(item.substr(0, equals), true),
                           equals == std::string::npos ? std::string() : DecodeUrl(item.substr(equals + 1), true));
        }
        at = end + 1;
    }
}

std::string AnswerHead(int status, const std::vector<std::pair<std::string, std::string>>& headers, bool tls,
                       bool keepAlive, const std::string* length, bool chunked) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) + "\r\n";
    for (const auto& [name, value] : headers) {
        // A dropped header is left out silently and the rest of the answer still goes out. The
        // names listed here are the ones written below, which would otherwise appear twice or
        // contradict the body's real length.
        if (!Clean(name) || !Clean(value) || SameName(name, "Content-Length") || SameName(name, "Connection") ||
            SameName(name, "Transfer-Encoding") || SameName(name, "Strict-Transport-Security"))
            continue;
        out += name + ": " + value + "\r\n";
    }
    if (tls) out += "Strict-Transport-Security: max-age=31536000\r\n";
    if (length != nullptr) out += "Content-Length: " + *length + "\r\n";
    else if (chunked) out += "Transfer-Encoding: chunked\r\n";
    // The empty line at the end closes the head; the body must follow directly.
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return out;
}

std::string CookieValue(const std::string& header, const std::string& name) {
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        size_t begin = at;
        while (begin < end && header[begin] == ' ') ++begin;
        // In "a=1; lang=de" the second round skips the blank, begins at 5 and finds "=" at 9 and
        // the end at 12, so the value is the two characters from 10, "de". The name must match in
        // full and in case, and the value is returned without decoding.
        const size_t equals = header.find('=', begin);
        if (equals != std::string::npos && equals < end && header.compare(begin, equals - begin, name) == 0 &&
            equals - begin == name.size())
            return header.substr(equals + 1, end - equals - 1);
        at = end + 1;
    }
    return "";
}

const char* StatusText(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 417: return "Expectation Failed";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // A status missing from this list is still sent with its number, under this phrase.
        default: return "Unknown";
    }
}

}  // namespace pbxhost
