/*
 * Screens each request before routing and keeps the log-in state behind it. Guard installs Check
 * as the pre-routing handler; Check passes a request on to the routes or answers it itself.
 * Identify turns the cookie and the Authorization header into a Visitor, which Check, Login,
 * Logout and FormAllowed rely on. An empty settings.token switches the desk to another mode: there
 * is no log-in, and the Host names collected by AllowHosts decide instead. In that mode AllowHosts
 * has to run before requests arrive, since an empty set refuses them all.
 */
#include "web/desk_gate.h"

#include "web/desk_context.h"
#include "web/desk_json.h"
#include "web/desk_page.h"

namespace pbxhost {
namespace {

constexpr char kCookie[] = "pbxdesk";
// A page of another origin cannot send this header without a preflight,
// which the desk never grants.
constexpr char kApiHeader[] = "X-Pbxlink-Desk";
// Equal to the default FrontLimits::longestBody; raising one alone leaves the smaller of the two
// in force.
constexpr size_t kLongestBody = 16 * 1024;

}  // namespace

// The settings are kept by reference, so they must outlive the gate. The limiters read their rates
// once, here.
DeskGate::DeskGate(const DeskSettings& s, Console& c)
    : settings(s),
      console(c),
      limiter(settings.burst, settings.perSecond),
      logins(settings.loginBurst, settings.loginPerSecond) {}

// The handlers capture this, so the gate must live as long as the server can still call them.
void DeskGate::Guard(httplib::Server& server) {
    using httplib::Request;
    using httplib::Response;
    server.set_payload_max_length(kLongestBody);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_keep_alive_timeout(5);
    // With script-src and style-src at 'self', inline scripts and styles do not run: a page has to
    // load them from the desk's own paths.
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "DENY"},
                                {"Referrer-Policy", "same-origin"},
                                {"Cache-Control", "no-store"},
                                {"Content-Security-Policy",
                                 "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                                 "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"}});
    server.set_pre_routing_handler([this](const Request& req, Response& res) { return Check(req, res); });

    server.Get("/login", [this](const Request&, Response& res) {
        if (settings.token.empty()) return SeeOther(res, "/");
        res.set_content(RenderLogin(""), "text/html; charset=utf-8");
    });
    server.Post("/login", [this](const Request& req, Response& res) {
        if (settings.token.empty()) return Plain(res, 404, "not found");
        Login(req, res);
    });
    server.Post("/logout", [this](const Request& req, Response& res) { Logout(req, res); });
}

DeskGate::Visitor DeskGate::Identify(const httplib::Request& req) {
    Visitor v;
    const std::string id = CookieValue(req.get_header_value("Cookie"), kCookie);
    // The id is taken over only when the table knows it, so a stale or invented cookie leaves
    // session empty and counts as no session.
    if (sessions.Find(id, v.csrf, v.loggedIn)) v.session = id;
    if (!settings.token.empty()) {
        const std::string auth = req.get_header_value("Authorization");
        // 7 is the length of "Bearer " with its space; the prefix is tested first, so substr(7)
        // cannot start past the end.
        v.bearer = StartsWith(auth, "Bearer ") && SameSecret(auth.substr(7), settings.token);
    } else {
        v.loggedIn = true;  // nothing to log in to on loopback without a token
    }
    return v;
}

void DeskGate::SetSessionCookie(httplib::Response& res, const std::string& id) {
    res.set_header("Set-Cookie", std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict");
}

// Call this before rendering a form: it fills v.csrf, which the form has to send back. The new
// session inherits the visitor's admission, and its flag is not needed again from Find.
void DeskGate::EnsureSession(Visitor& v, httplib::Response& res) {
    if (!v.session.empty()) return;
    v.session = sessions.Create(v.admitted());
    bool ignored;
    sessions.Find(v.session, v.csrf, ignored);
    SetSessionCookie(res, v.session);
}

bool DeskGate::HostAllowed(const httplib::Request& req) {
    if (!settings.token.empty()) return true;  // the token guards it
    // An exact match, port included: with port 8080, "localhost:8080" passes and a bare
    // "localhost" does not.
    return allowedHosts.count(req.get_header_value("Host")) != 0;
}

httplib::Server::HandlerResponse DeskGate::Check(const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    // Asked first, so requests refused further down use up the client's allowance too.
    if (!limiter.Allow(req.remote_addr)) {
        res.set_header("Retry-After", "1");
        Plain(res, 429, "too many requests: wait a moment");
        return R::Handled;
    }
    // A page that renamed itself to this address (DNS rebinding) would be
    // of our origin: on loopback without a token only our own names count.
    if (!HostAllowed(req)) {
        Plain(res, 403, "refused: this address is not the front desk's (Host header)");
        return R::Handled;
    }
    if (req.method == "POST") {
        const std::string origin = req.get_header_value("Origin");
        // A POST without Origin passes here, as clients other than browsers often send none;
        // FormAllowed and ApiPostAllowed are the checks for those.
        if (!origin.empty() && origin != "http://" + req.get_header_value("Host")) {
            Refused(req, "a page of another origin");
            Plain(res, 403, "refused: the request comes from a page of another origin");
            return R::Handled;
        }
    }
    // /login must stay open or the redirect below would lead back to itself, and the log-in page
    // needs its assets before anyone is admitted.
    if (settings.token.empty() || req.path == "/login" || StartsWith(req.path, "/assets/")) return R::Unhandled;
    const Visitor v = Identify(req);
    if (v.admitted()) return R::Unhandled;
    // Programs get a 401 they can act on, while a browser's GET is sent to the log-in page.
    if (StartsWith(req.path, "/api/") || req.path == "/metrics") {
        res.set_header("WWW-Authenticate", "Bearer");
        Json(res, 401, ErrorJson("the access token is needed: Authorization: Bearer TOKEN"));
    } else if (req.method == "GET") {
        SeeOther(res, "/login");
    } else {
        Refused(req, "not logged in");
        Plain(res, 403, "refused: log in first");
    }
    return R::Handled;
}

bool DeskGate::FormAllowed(const httplib::Request& req, const Visitor& v, httplib::Response& res) {
    // The session test comes first because a visitor without one has an empty csrf, which a form
    // without the field would equal.
    if (!v.session.empty() && SameSecret(req.get_param_value("csrf"), v.csrf)) return true;
    Refused(req, "no valid anti-forgery token");
    Plain(res, 403, "refused: the form's anti-forgery token is missing or wrong; reload the page");
    return false;
}

bool DeskGate::ApiPostAllowed(const httplib::Request& req, httplib::Response& res) {
    // Any value that is not empty will do: it is the header's presence that counts.
    if (!req.get_header_value(kApiHeader).empty()) return true;
    Refused(req, std::string("no ") + kApiHeader + " header");
    Json(res, 403, ErrorJson(std::string("refused: an API client sends the header ") + kApiHeader + ": 1"));
    return false;
}

void DeskGate::Refused(const httplib::Request& req, const std::string& why) {
    // The path is the visitor's, decoded: nothing in it may forge a line of the log.
    std::string path = req.path.substr(0, 100);
    for (char& c : path)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    console.Line("host: front desk: refused a " + req.method + " of " + path + " from " + req.remote_addr + ": " +
                 why);
}

void DeskGate::Login(const httplib::Request& req, httplib::Response& res) {
    // Asked before the token is compared, so once the allowance is spent even the right token gets
    // 429.
    if (!logins.Allow(req.remote_addr)) {
        res.status = 429;
        res.set_content(RenderLogin("Too many attempts: wait a minute."), "text/html; charset=utf-8");
        return;
    }
    if (!SameSecret(req.get_param_value("token"), settings.token)) {
        Refused(req, "a wrong access token");
        res.status = 403;
        res.set_content(RenderLogin("That is not the access token."), "text/html; charset=utf-8");
        return;
    }
    const Visitor old = Identify(req);
    // The old session goes and a new id is made, so an id known from before the log-in gains
    // nothing by it.
    if (!old.session.empty()) sessions.Remove(old.session);
    SetSessionCookie(res, sessions.Create(true));
    SeeOther(res, "/");
}

void DeskGate::Logout(const httplib::Request& req, httplib::Response& res) {
    const Visitor v = Identify(req);
    // Past this check v.session is not empty, so Remove gets a real id.
    if (!FormAllowed(req, v, res)) return;
    sessions.Remove(v.session);
    // Name and Path must match those in SetSessionCookie, or the browser would keep the old
    // cookie; Max-Age=0 makes it drop it.
    res.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
    SeeOther(res, "/login");
}

void DeskGate::AllowHosts(int port) {
    const std::string& address = settings.where.address;
    const std::string p = std::to_string(port);
    // A colon marks an IPv6 address, which a Host header carries in brackets: "::1" on port 8080
    // becomes "[::1]:8080". The set absorbs the duplicate of a name already listed.
    const bool v6 = address.find(':') != std::string::npos;
    for (const std::string& name : {std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]"),
                                    v6 ? "[" + address + "]" : address}) {
        allowedHosts.insert(name + ":" + p);
        // Browsers leave the default port 80 out of the Host header, so the bare name has to match
        // as well.
        if (port == 80) allowedHosts.insert(name);
    }
}

}  // namespace pbxhost
