/*
 * Turns the bytes of one HTTP request into a DeskRequest, or into a status and message that refuse
 * it. Put feeds Beast's parser and moves the state from head to body to done; once the head is
 * complete, CheckHead applies the desk's own rules before the parser may go on to the body. Take
 * then copies the parsed message out. A reader serves a single request: the caller makes a new one
 * for the next and keeps the bytes Put did not use.
 */
#include "web/server/desk_request_reader.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace pbxhost {
namespace {

namespace http = boost::beast::http;

// Any control character: a CR, LF or NUL inside a line is what lets one
// reader see two requests, or two headers, where another sees one.
bool HasControl(boost::string_view text, bool tabAllowed) {
    for (const char c : text) {
        // Without the cast a signed char would make 0xC3 negative, so below 0x20, and UTF-8 bytes
        // would count as control characters.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && !(tabAllowed && c == '\t')) || u == 0x7F) return true;
    }
    return false;
}

// Equality without regard to ASCII case; lower must already be lower case. Both ends have to be
// reached together: "Host" matches "host", while "Hosts" stops at i = 4 with a letter left over
// and does not.
bool Lowered(boost::string_view text, const char* lower) {
    size_t i = 0;
    for (; i < text.size() && lower[i] != '\0'; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return i == text.size() && lower[i] == '\0';
}

}  // namespace

// The prefix is 10 characters and the exception is compared whole: "X-Pbxlink-User" is the desk's
// own, "X-Pbxlink-Desk" is not, but "X-Pbxlink-Desk2" is again.
bool IsDeskOwnHeader(const std::string& name) {
    static const char kPrefix[] = "x-pbxlink-";
    if (name.size() < sizeof kPrefix - 1) return false;
    return Lowered(boost::string_view(name).substr(0, sizeof kPrefix - 1), kPrefix) &&
           !Lowered(boost::string_view(name), "x-pbxlink-desk");
}

struct RequestReader::Parser {
    http::request_parser<http::string_body> beast;
};

// limits is kept by reference and must outlive the reader. Beast enforces the size of head and
// body; the length of a line and the number of headers are left to CheckHead.
RequestReader::RequestReader(const ServerLimits& limits) : limits_(limits), parser_(std::make_unique<Parser>()) {
    parser_->beast.header_limit(static_cast<std::uint32_t>(limits.longestHead));
    parser_->beast.body_limit(limits.longestBody);
    parser_->beast.eager(false);  // the head is checked before any body is read
}

RequestReader::~RequestReader() = default;

// The first refusal stands: a later deadline cannot replace its status, nor turn a finished
// request into a refused one.
void RequestReader::Refuse(int status, const char* DeskMessages::*why) {
    if (state_ == State::kRefused || state_ == State::kDone) return;
    state_ = State::kRefused;
    refusal_ = {status, why};
}

// Returns how many bytes the parser took, on a refusal too. The caller drops those and offers the
// rest again together with what arrives next.
size_t RequestReader::Put(const char* data, size_t size) {
    size_t used = 0;
    while (used < size && (state_ == State::kHead || state_ == State::kBody)) {
        started_ = true;
        boost::beast::error_code ec;
        const size_t n = parser_->beast.put(boost::asio::const_buffer(data + used, size - used), ec);
        used += n;
        if (ec == http::error::need_more) break;
        if (ec == http::error::header_limit) return Refuse(431, &DeskMessages::headersTooLarge), used;
        if (ec == http::error::body_limit) return Refuse(413, &DeskMessages::tooLarge), used;
        if (ec == http::error::bad_content_length) return Refuse(400, &DeskMessages::badLength), used;
        if (ec) return Refuse(400, &DeskMessages::malformedHeader), used;
        if (state_ == State::kHead && parser_->beast.is_header_done()) {
            // Beast joins a folded line (obs-fold) to the one before; a line
            // that begins with a blank is refused, as it was before Beast.
            const boost::string_view head(data, used);
            if (head.find("\n ") != boost::string_view::npos || head.find("\n\t") != boost::string_view::npos)
                return Refuse(400, &DeskMessages::malformedHeader), used;
            CheckHead();
            if (state_ == State::kRefused) return used;
            state_ = State::kBody;
            parser_->beast.eager(true);
        }
        if (parser_->beast.is_done()) state_ = State::kDone;
        if (n == 0 && state_ != State::kDone) break;
    }
    // A request without a body is whole with its head.
    if (state_ == State::kBody && parser_->beast.is_done()) state_ = State::kDone;
    return used;
}

void RequestReader::CheckHead() {
    const auto& head = parser_->beast.get();
    const boost::string_view method = head.method_string();
    if (head.version() != 10 && head.version() != 11) return Refuse(400, &DeskMessages::malformedHeader);
    if (HasControl(method, false) || HasControl(head.target(), false))
        return Refuse(400, &DeskMessages::malformedHeader);
    if (head.target().size() > limits_.longestLine) return Refuse(414, &DeskMessages::addressTooLong);
    if (method != "GET" && method != "HEAD" && method != "POST") return Refuse(405, &DeskMessages::methodNotAllowed);
    size_t count = 0, hosts = 0;
    for (const auto& field : head) {
        if (++count > limits_.mostHeaders) return Refuse(431, &DeskMessages::tooManyHeaders);
        const boost::string_view name = field.name_string(), value = field.value();
        if (HasControl(name, false) || HasControl(value, true)) return Refuse(400, &DeskMessages::malformedHeader);
        // The 2 stands for the colon and blank between name and value: "Host: desk" counts 4 + 4 +
        // 2 = 10.
        if (name.size() + value.size() + 2 > limits_.longestLine) return Refuse(431, &DeskMessages::headersTooLarge);
        if (IsDeskOwnHeader(std::string(name))) return Refuse(400, &DeskMessages::ownHeader);
        // Any transfer coding is refused, chunked included, so a body's length can come only from
        // Content-Length.
        if (Lowered(name, "transfer-encoding")) return Refuse(411, &DeskMessages::lengthRequired);
        if (Lowered(name, "host")) ++hosts;
        if (Lowered(name, "expect")) {
            if (!Lowered(value, "100-continue")) return Refuse(417, &DeskMessages::onlyContinue);
            continueWanted_ = true;
        }
    }
    if (hosts > 1) return Refuse(400, &DeskMessages::malformedHeader);
}

bool RequestReader::WantsContinue() const {
    return continueWanted_ && state_ == State::kBody && !parser_->beast.is_done();
}

// Also called for a refused request, perhaps before its head was parsed: the body is copied only
// when complete, and keepAlive is true only for a finished request.
DeskRequest RequestReader::Take(bool& keepAlive) {
    DeskRequest r;
    const auto& message = parser_->beast.get();
    r.method = std::string(message.method_string());
    r.version = static_cast<int>(message.version());
    r.target = std::string(message.target());
    SplitTarget(r.target, r.path, r.params);
    for (const auto& field : message) {
        const std::string name(field.name_string());
        // The desk answers whole bodies: a Range of many parts would be many
        // copies of one.
        if (SameName(name, "Range") || SameName(name, "If-Range")) continue;
        r.headers.emplace(name, std::string(field.value()));
    }
    keepAlive = state_ == State::kDone && message.keep_alive();
    if (parser_->beast.is_done()) r.body = message.body();
    // A form's fields are read as the query's are, after them.
    const std::string type = r.get_header_value("Content-Type");
    // Parameters are cut off at the semicolon, so a form type followed by "; charset=utf-8" still
    // counts; without a semicolon find gives npos and the whole type is compared.
    if (!r.body.empty() && Lowered(boost::string_view(type).substr(0, type.find(';')), "application/x-www-form-urlencoded")) {
        std::string ignored;
        std::multimap<std::string, std::string> fields;
        SplitTarget("?" + r.body, ignored, fields);
        r.params.insert(fields.begin(), fields.end());
    }
    return r;
}

}  // namespace pbxhost
