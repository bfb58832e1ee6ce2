#include "web/gate/desk_gate.h"

#include <strings.h>

#include "web/server/desk_forms.h"
#include "web/renderers/desk_json.h"
#include "web/renderers/desk_page.h"

namespace pbxhost {
namespace {

constexpr char kCookie[] = "pbxdesk";
// A page of another origin cannot send this header without a preflight,
// which the desk never grants.
constexpr char kApiHeader[] = "X-Pbxlink-Desk";

// One field of a form's body (application/x-www-form-urlencoded), as sent.
// The anti-forgery token is read from here alone: in the query string it
// would travel in logs, histories and the Referer.
std::string BodyField(const std::string& body, const std::string& name) {
    size_t at = 0;
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        if (body.compare(at, name.size() + 1, name + "=") == 0)
            return body.substr(at + name.size() + 1, end - at - name.size() - 1);
        at = end + 1;
    }
    return "";
}

}  // namespace

DeskLanguage DeskGate::Language(const DeskRequest& req) const { return RequestLanguage(req, settings.language); }

void DeskGate::AnswerRefusal(const DeskRequest& req, DeskResponse& res, int status, const char* DeskMessages::*text,
                             std::initializer_list<std::string> values) const {
    Plain(res, status, pbxhost::MessageText(Language(req), text, values));
}

void DeskGate::LoginPage(const DeskRequest& req, DeskResponse& res, int status,
                         const char* DeskMessages::*text) const {
    res.status = status;
    // Where the clerk was going, from the address or from the form that came back.
    std::string next = req.get_param_value("next");
    if (next.empty()) next = DecodeUrl(BodyField(req.body, "next"), true);
    res.set_content(RenderLogin(text ? pbxhost::MessageText(Language(req), text) : "", PlainText(), Language(req),
                                LocalPage(next)),
                    "text/html; charset=utf-8");
}

std::string LocalPage(const std::string& next) {
    // Only a page of the desk's own: a path, never another site ("//host", "/\\host") nor a line break.
    if (next.size() < 2 || next.size() > 512 || next[0] != '/' || next[1] == '/' || next[1] == '\\') return "/";
    for (unsigned char c : next)
        if (c < 0x21 || c > 0x7E || c == '\\') return "/";
    return next;
}

DeskGate::DeskGate(const DeskSettings& s, Console& c)
    : settings(s),
      console(c),
      limiter(settings.burst, settings.perSecond),
      logins(settings.loginBurst, settings.loginPerSecond) {}

void DeskGate::LoginForm(const DeskRequest& req, DeskResponse& res) {
    if (settings.token.empty()) return SeeOther(res, "/");
    // A token in the address is already in its history: it is not tried.
    if (req.has_param("token")) return LoginPage(req, res, 400, &DeskMessages::tokenInAddress);
    LoginPage(req, res, 200, nullptr);
}

void DeskGate::LoginPost(const DeskRequest& req, DeskResponse& res) {
    if (settings.token.empty()) return AnswerRefusal(req, res, 404, &DeskMessages::notFound);
    Login(req, res);
}

void DeskGate::Seal(DeskResponse& res) const {
    static const std::pair<const char*, const char*> kGuards[] = {
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "same-origin"},
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"}};
    for (const auto& [name, value] : kGuards)
        if (!res.has_header(name)) res.set_header(name, value);
    // One Cache-Control an answer: the assets' own, else none kept.
    if (!res.has_header("Cache-Control")) res.set_header("Cache-Control", "no-store");
}

std::string DeskGate::Address(const DeskRequest& req) const { return req.remote_addr; }

DeskGate::Visitor DeskGate::Identify(const DeskRequest& req) {
    Visitor v;
    const std::string id = CookieValue(req.get_header_value("Cookie"), kCookie);
    if (sessions.Find(id, Address(req), v.csrf, v.loggedIn)) v.session = id;
    if (!settings.token.empty()) {
        const std::string auth = req.get_header_value("Authorization");
        // The scheme's name is case-insensitive, as every HTTP scheme's.
        v.bearer = auth.size() > 7 && strncasecmp(auth.c_str(), "bearer ", 7) == 0 &&
                   SameSecret(auth.substr(7), settings.token);
    } else {
        v.loggedIn = true;  // nothing to log in to on loopback without a token
    }
    return v;
}

void DeskGate::SetSessionCookie(DeskResponse& res, const std::string& id) {
    res.set_header("Set-Cookie", std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict" +
                                     (Encrypted(settings.where) ? "; Secure" : ""));
}

void DeskGate::EnsureSession(const DeskRequest& req, Visitor& v, DeskResponse& res) {
    if (!v.session.empty()) return;
    v.session = sessions.Create(v.admitted(), Address(req), false, &v.csrf);
    SetSessionCookie(res, v.session);
}

bool DeskGate::HostAllowed(const DeskRequest& req) {
    if (!settings.token.empty()) return true;  // the token guards it
    return allowedHosts.count(req.get_header_value("Host")) != 0;
}

std::string DeskGate::RateKey(const DeskRequest& req) {
    // A page of another site in the clerk's own browser sends no cookie of
    // ours (SameSite=Strict): its flood is counted apart from her requests.
    const std::string id = CookieValue(req.get_header_value("Cookie"), kCookie);
    const std::string address = Address(req);
    std::string csrf;
    bool loggedIn = false, own = false;
    // A session made by the token is one client's own. Without a token a
    // session costs nothing, and one made afresh for each burst would
    // multiply the address's allowance: there an address has one allowance
    // for a session, held by the clerk's page in use, and its other sessions
    // count as the address.
    const bool byToken = !settings.token.empty();
    if (!sessions.Find(id, address, csrf, loggedIn, byToken ? nullptr : &own)) return address;
    return byToken || own ? "session " + id : address;
}

bool DeskGate::Check(const DeskRequest& req, DeskResponse& res) {
    if (!limiter.Allow(RateKey(req))) {
        res.set_header("Retry-After", "1");
        AnswerRefusal(req, res, 429, &DeskMessages::tooManyRequests);
        return true;
    }
    // A page that renamed itself to this address (DNS rebinding) would be
    // of our origin: on loopback without a token only our own names count.
    if (!HostAllowed(req)) {
        AnswerRefusal(req, res, 403, &DeskMessages::wrongHost);
        return true;
    }
    if (req.method == "POST") {
        const std::string origin = req.get_header_value("Origin");
        const char* scheme = Encrypted(settings.where) ? "https://" : "http://";
        if (!origin.empty() && origin != scheme + req.get_header_value("Host")) {
            Refused(req, "a page of another origin");
            AnswerRefusal(req, res, 403, &DeskMessages::otherOrigin);
            return true;
        }
    }
    if (settings.token.empty() || req.path == "/login" || StartsWith(req.path, "/assets/")) return false;
    const std::string auth = req.get_header_value("Authorization");
    if (!auth.empty()) {
        if (logins.Spent(Address(req))) {
            res.set_header("Retry-After", "60");
            Json(res, 429, ErrorJson({&DeskMessages::tooManyTokens, {}}, Language(req)));
            return true;
        }
        if (!Identify(req).bearer) WrongToken(req, "a wrong access token (Authorization header)");
    }
    const Visitor v = Identify(req);
    if (v.admitted()) return false;
    if (StartsWith(req.path, "/api/") || req.path == "/metrics") {
        res.set_header("WWW-Authenticate", "Bearer");
        Json(res, 401, ErrorJson({&DeskMessages::tokenNeeded, {}}, Language(req)));
    } else if (req.method == "GET") {
        // The page asked for, its query encoded again from the parameters as they were read.
        std::string asked = req.path, query;
        for (const auto& [name, value] : req.params)
            query += (query.empty() ? "?" : "&") + UrlEncode(name) + "=" + UrlEncode(value);
        asked += query;
        SeeOther(res, asked == "/" ? "/login" : "/login?next=" + UrlEncode(asked));
    } else {
        Refused(req, "not logged in");
        AnswerRefusal(req, res, 403, &DeskMessages::logInFirst);
    }
    return true;
}

bool DeskGate::FormAllowed(const DeskRequest& req, const Visitor& v, DeskResponse& res) {
    if (!v.session.empty() && SameSecret(BodyField(req.body, "csrf"), v.csrf)) return true;
    Refused(req, "no valid anti-forgery token");
    AnswerRefusal(req, res, 403, &DeskMessages::noCsrf);
    return false;
}

bool DeskGate::ApiPostAllowed(const DeskRequest& req, DeskResponse& res) {
    if (!req.get_header_value(kApiHeader).empty()) return true;
    Refused(req, std::string("no ") + kApiHeader + " header");
    Json(res, 403, ErrorJson({&DeskMessages::apiHeader, {kApiHeader}}, Language(req)));
    return false;
}

void DeskGate::Refused(const DeskRequest& req, const std::string& why) {
    // The path is the visitor's, decoded: nothing in it may forge a line of the log.
    std::string path = req.path.substr(0, 100);
    for (char& c : path)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    console.Line("host: front desk: refused a " + req.method + " of " + path + " from " + Address(req) + ": " + why);
}

void DeskGate::WrongToken(const DeskRequest& req, const std::string& how) {
    logins.Allow(Address(req));
    Refused(req, how);
}

void DeskGate::Login(const DeskRequest& req, DeskResponse& res) {
    // Only wrong tokens count, and only against their own address: a right
    // one is refused only where that address itself guessed too often.
    if (logins.Spent(Address(req))) return LoginPage(req, res, 429, &DeskMessages::tooManyAttempts);
    // The form's body alone: a token in the address would stay in logs and histories.
    const std::string token = DecodeUrl(BodyField(req.body, "token"), true);
    if (token.empty() && req.has_param("token")) return LoginPage(req, res, 400, &DeskMessages::tokenInAddress);
    if (!SameSecret(token, settings.token)) {
        WrongToken(req, "a wrong access token");
        return LoginPage(req, res, 403, &DeskMessages::notTheToken);
    }
    const Visitor old = Identify(req);
    if (!old.session.empty()) sessions.Remove(old.session);
    SetSessionCookie(res, sessions.Create(true, Address(req), true));
    SeeOther(res, LocalPage(DecodeUrl(BodyField(req.body, "next"), true)));
}

void DeskGate::Logout(const DeskRequest& req, DeskResponse& res) {
    const Visitor v = Identify(req);
    if (!FormAllowed(req, v, res)) return;
    sessions.Remove(v.session);
    res.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                                     std::string(Encrypted(settings.where) ? "; Secure" : ""));
    SeeOther(res, "/login");
}

bool DeskGate::PlainText() const { return !Encrypted(settings.where) && !IsLoopback(settings.where.address); }

void DeskGate::AllowHosts(int port) {
    const std::string& address = settings.where.address;
    const std::string p = std::to_string(port);
    const bool v6 = address.find(':') != std::string::npos;
    for (const std::string& name : {std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]"),
                                    v6 ? "[" + address + "]" : address}) {
        allowedHosts.insert(name + ":" + p);
        if (port == 80) allowedHosts.insert(name);
    }
}

}  // namespace pbxhost
