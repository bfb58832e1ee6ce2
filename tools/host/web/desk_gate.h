// The front desk's gate: who may come in and how often. Before any route it
// checks the rate of one client, the Host and Origin a page of ours sends and
// the log-in; it keeps the visitors' sessions and their anti-forgery tokens,
// sets the server's limits and the headers that guard every answer, and
// answers /login and /logout. What a request does once it is in is the API's
// (desk_api_routes) or the pages' (desk_page_routes).
#pragma once

#include <httplib.h>

#include <set>
#include <string>

#include "common/console.h"
#include "web/desk_security.h"
#include "web/desk_texts.h"
#include "web/front_desk.h"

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

    // The limits, the guarding headers, the check before routing, and the
    // log-in's routes.
    void Guard(httplib::Server& server);
    // The names a page of ours may call this desk by, once its port is known.
    void AllowHosts(int port);

    Visitor Identify(const httplib::Request& req);
    // The client's address, as the desk counts it.
    std::string Address(const httplib::Request& req) const;
    // A session for the page's forms, made on the visitor's first page.
    void EnsureSession(const httplib::Request& req, Visitor& v, httplib::Response& res);
    // A form's POST carries the anti-forgery token of its page's session;
    // false, refused in res, when it does not.
    bool FormAllowed(const httplib::Request& req, const Visitor& v, httplib::Response& res);
    // An API POST carries the desk's own header (see kApiHeader); false,
    // refused in res, when it does not.
    bool ApiPostAllowed(const httplib::Request& req, httplib::Response& res);
    // Reachable beyond this machine, and not in TLS.
    bool PlainText() const;
    // The pages' notices live in the sessions.
    SessionTable& Sessions() { return sessions; }

private:
    httplib::Server::HandlerResponse Check(const httplib::Request& req, httplib::Response& res);
    bool HostAllowed(const httplib::Request& req);
    void SetSessionCookie(httplib::Response& res, const std::string& id);
    void Refused(const httplib::Request& req, const std::string& why);
    // A wrong access token of any kind: counted against the address and logged.
    void WrongToken(const httplib::Request& req, const std::string& how);
    // Whose allowance a request uses: a session's own, else its address's.
    std::string RateKey(const httplib::Request& req);
    void Login(const httplib::Request& req, httplib::Response& res);
    // Refusals and the log-in page, in the visitor's language.
    DeskLanguage Language(const httplib::Request& req) const;
    void Say(const httplib::Request& req, httplib::Response& res, int status, const char* DeskMessages::*text,
             std::initializer_list<std::string> values = {}) const;
    // text: a notice on the page, or none.
    void LoginPage(const httplib::Request& req, httplib::Response& res, int status,
                   const char* DeskMessages::*text) const;
    void Logout(const httplib::Request& req, httplib::Response& res);

    const DeskSettings& settings;
    Console& console;
    SessionTable sessions;
    RateLimiter limiter;
    RateLimiter logins;  // wrong access tokens, of every kind
    std::set<std::string> allowedHosts;
};

}  // namespace pbxhost
