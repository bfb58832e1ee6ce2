// The front desk's gate: who may come in and how often. Before any route it
// checks the rate of one client, the Host and Origin a page of ours sends and
// the log-in; it keeps the visitors' sessions and their anti-forgery tokens,
// sets the headers that guard every answer, and
// answers /login and /logout. What a request does once it is in is the API's
// (desk_api_routes) or the pages' (desk_page_routes).
#pragma once

#include <set>
#include <string>

#include "common/console.h"
#include "web/server/desk_http.h"
#include "web/gate/desk_security.h"
#include "web/texts/desk_texts.h"
#include "web/desk_settings.h"

namespace pbxhost {

// next when it is a path of the desk's own, else "/": where a log-in goes on to.
std::string LocalPage(const std::string& next);

class DeskGate {
public:
    DeskGate(const DeskSettings& settings, Console& console);
    DeskGate(const DeskGate&) = delete;
    DeskGate& operator=(const DeskGate&) = delete;

    // Who is asking: their session, if any, and whether they may come in.
    struct Visitor {
        std::string session;
        std::string csrf;
        bool loggedIn = false;
        bool bearer = false;  // the access token in an Authorization header
        bool admitted() const { return loggedIn || bearer; }
    };

    // The log-in's answers: GET and POST /login, POST /logout.
    void LoginForm(const DeskRequest& req, DeskResponse& res);
    void LoginPost(const DeskRequest& req, DeskResponse& res);
    void Logout(const DeskRequest& req, DeskResponse& res);
    // Before any route: the client's rate, the Host and Origin, the log-in.
    // True when it answered the request itself (a refusal).
    bool Check(const DeskRequest& req, DeskResponse& res);
    // The headers that guard every answer, unless the route set its own.
    void Seal(DeskResponse& res) const;
    // The names a page of ours may call this desk by, once its port is known.
    void AllowHosts(int port);

    Visitor Identify(const DeskRequest& req);
    // The client's address, as the desk counts it.
    std::string Address(const DeskRequest& req) const;
    // A session for the page's forms, made on the visitor's first page.
    void EnsureSession(const DeskRequest& req, Visitor& v, DeskResponse& res);
    // A form's POST carries the anti-forgery token of its page's session;
    // false, refused in res, when it does not.
    bool FormAllowed(const DeskRequest& req, const Visitor& v, DeskResponse& res);
    // An API POST carries the desk's own header (see kApiHeader); false,
    // refused in res, when it does not.
    bool ApiPostAllowed(const DeskRequest& req, DeskResponse& res);
    // Reachable beyond this machine, and not in TLS.
    bool PlainText() const;
    // The pages' notices live in the sessions.
    SessionTable& Sessions() { return sessions; }

private:
    bool HostAllowed(const DeskRequest& req);
    void SetSessionCookie(DeskResponse& res, const std::string& id);
    void Refused(const DeskRequest& req, const std::string& why);
    // A wrong access token of any kind: counted against the address and logged.
    void WrongToken(const DeskRequest& req, const std::string& how);
    // Whose allowance a request uses: a session's own, else its address's.
    std::string RateKey(const DeskRequest& req);
    void Login(const DeskRequest& req, DeskResponse& res);
    // Refusals and the log-in page, in the visitor's language.
    DeskLanguage Language(const DeskRequest& req) const;
    void AnswerRefusal(const DeskRequest& req, DeskResponse& res, int status, const char* DeskMessages::*text,
                       std::initializer_list<std::string> values = {}) const;
    // text: a notice on the page, or none.
    void LoginPage(const DeskRequest& req, DeskResponse& res, int status,
                   const char* DeskMessages::*text) const;

    const DeskSettings& settings;
    Console& console;
    SessionTable sessions;
    RateLimiter limiter;
    RateLimiter logins;  // wrong access tokens, of every kind
    std::set<std::string> allowedHosts;
};

}  // namespace pbxhost
