#include "web/front_desk.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "common/host_time.h"
#include "station/billing.h"
#include "station/order_queue.h"
#include "station/station_status.h"
#include "web/desk_assets.h"
#include "web/desk_data.h"
#include "web/desk_json.h"
#include "web/desk_orders.h"
#include "web/desk_page.h"
#include "web/desk_security.h"

namespace pbxhost {
namespace {

constexpr char kCookie[] = "pbxdesk";
// A page of another origin cannot send this header without a preflight,
// which the desk never grants.
constexpr char kApiHeader[] = "X-Pbxlink-Desk";
constexpr size_t kLongestBody = 16 * 1024;
constexpr size_t kPooledReaders = 4;

std::string Today() { return IsoNow().substr(0, 10); }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::optional<std::string> Param(const httplib::Request& req, const std::string& name) {
    if (!req.has_param(name.c_str())) return std::nullopt;
    return req.get_param_value(name.c_str());
}

bool NumberParam(const httplib::Request& req, const char* name, int low, int high, int& value, std::string& error) {
    if (!req.has_param(name)) return true;
    const std::string text = req.get_param_value(name);
    bool digits = !text.empty() && text.size() <= 9;
    for (unsigned char c : text) digits = digits && c >= '0' && c <= '9';
    const int parsed = digits ? std::stoi(text) : -1;
    if (!digits || parsed < low || parsed > high) {
        error = std::string(name) + " takes a whole number from " + std::to_string(low) + " to " +
                std::to_string(high);
        return false;
    }
    value = parsed;
    return true;
}

std::string SafeFileName(std::string text) {
    for (char& c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) c = '_';
    return text;
}

void Plain(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

void Json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json; charset=utf-8");
}

void SeeOther(httplib::Response& res, const std::string& where) {
    res.status = 303;
    res.set_header("Location", where);
}

// The server's answer to a connection, reachable without a socket.
class DeskServer : public httplib::Server {
public:
    using httplib::Server::process_request;
};

// A connection's bytes in memory: read from the request, written to the answer.
class MemoryStream final : public httplib::Stream {
public:
    explicit MemoryStream(const std::string& request) : in_(request) {}
    bool is_readable() const override { return position_ < in_.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, in_.size() - position_);
        in_.copy(ptr, n, position_);
        position_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        out_.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 8080;
    }
    socket_t socket() const override { return INVALID_SOCKET; }
    const std::string& written() const { return out_; }

private:
    const std::string& in_;
    size_t position_ = 0;
    std::string out_;
};

}  // namespace

struct FrontDesk::Impl {
    Impl(DeskSettings s, Store& st, LiveState& l, Console& c)
        : settings(std::move(s)),
          store(st),
          live(l),
          console(c),
          limiter(settings.burst, settings.perSecond),
          logins(settings.loginBurst, settings.loginPerSecond) {}

    // Who is asking: their session, if any, and whether they may come in.
    struct Visitor {
        std::string session;
        std::string csrf;
        bool loggedIn = false;
        bool bearer = false;  // the access token in an Authorization header
        bool admitted() const { return loggedIn || bearer; }
    };

    Visitor Identify(const httplib::Request& req) {
        Visitor v;
        const std::string id = CookieValue(req.get_header_value("Cookie"), kCookie);
        if (sessions.Find(id, v.csrf, v.loggedIn)) v.session = id;
        if (!settings.token.empty()) {
            const std::string auth = req.get_header_value("Authorization");
            v.bearer = StartsWith(auth, "Bearer ") && SameSecret(auth.substr(7), settings.token);
        } else {
            v.loggedIn = true;  // nothing to log in to on loopback without a token
        }
        return v;
    }

    void SetSessionCookie(httplib::Response& res, const std::string& id) {
        res.set_header("Set-Cookie", std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict");
    }

    // A session for the page's forms, made on the visitor's first page.
    void EnsureSession(Visitor& v, httplib::Response& res) {
        if (!v.session.empty()) return;
        v.session = sessions.Create(v.admitted());
        bool ignored;
        sessions.Find(v.session, v.csrf, ignored);
        SetSessionCookie(res, v.session);
    }

    bool HostAllowed(const httplib::Request& req) {
        if (!settings.token.empty()) return true;  // the token guards it
        return allowedHosts.count(req.get_header_value("Host")) != 0;
    }

    httplib::Server::HandlerResponse Gate(const httplib::Request& req, httplib::Response& res) {
        using R = httplib::Server::HandlerResponse;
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
            if (!origin.empty() && origin != "http://" + req.get_header_value("Host")) {
                Refused(req, "a page of another origin");
                Plain(res, 403, "refused: the request comes from a page of another origin");
                return R::Handled;
            }
        }
        if (settings.token.empty() || req.path == "/login" || StartsWith(req.path, "/assets/")) return R::Unhandled;
        const Visitor v = Identify(req);
        if (v.admitted()) return R::Unhandled;
        if (StartsWith(req.path, "/api/")) {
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

    void Refused(const httplib::Request& req, const std::string& why) {
        // The path is the visitor's, decoded: nothing in it may forge a line of the log.
        std::string path = req.path.substr(0, 100);
        for (char& c : path)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
        console.Line("host: front desk: refused a " + req.method + " of " + path + " from " + req.remote_addr + ": " +
                     why);
    }

    // Readers are kept for the next request, their caches warm.
    bool Read(const std::function<bool(DeskReader&, std::string&)>& work, std::string& error) {
        std::unique_ptr<DeskReader> reader;
        {
            std::lock_guard<std::mutex> lock(poolMutex);
            if (!pool.empty()) {
                reader = std::move(pool.back());
                pool.pop_back();
            }
        }
        if (!reader) reader = DeskReader::Open(settings.database, error);
        if (!reader) return false;
        const bool ok = work(*reader, error);
        std::lock_guard<std::mutex> lock(poolMutex);
        if (ok && pool.size() < kPooledReaders) pool.push_back(std::move(reader));
        return ok;
    }

    bool Fill(DeskPage& page, const httplib::Request& req, std::string& error) {
        page.now = IsoNow();
        page.live = live.Snapshot();
        page.tcp = settings.tcp;
        std::string periodError;
        const QueryValue query = [&req](const std::string& name) { return Param(req, name); };
        if (!PeriodFromQuery(query, Today(), page.period, periodError)) {
            PeriodFromQuery([](const std::string&) { return std::nullopt; }, Today(), page.period, error);
            page.notice = periodError;
            page.noticeIsError = true;
        }
        OrderQuery orders;
        orders.limit = 40;
        return Read(
                   [&](DeskReader& r, std::string& e) {
                       return r.Calls(page.period.filter, settings.callsShown, 0, page.calls, e) &&
                              r.WakeUps(30, page.wakeUps, e) && r.LastReport(page.lastReport, e) &&
                              ReadOrders(r.reader(), orders, page.orders, e);
                   },
                   error);
    }

    void Page(const httplib::Request& req, httplib::Response& res, bool whole) {
        DeskPage page;
        Visitor v = Identify(req);
        std::string error;
        if (!Fill(page, req, error)) {
            Plain(res, 500, "the database cannot be read: " + error);
            return;
        }
        if (whole) {
            EnsureSession(v, res);
            bool isError = false;
            const std::string notice = sessions.TakeNotice(v.session, isError);
            if (!notice.empty()) {
                page.notice = notice;
                page.noticeIsError = isError;
            }
        }
        page.csrf = v.csrf;
        page.loggedIn = !settings.token.empty() && v.loggedIn;
        res.set_content(whole ? RenderPage(page) : RenderLive(page), "text/html; charset=utf-8");
    }

    void PostOrder(const httplib::Request& req, httplib::Response& res) {
        const Visitor v = Identify(req);
        if (v.session.empty() || !SameSecret(req.get_param_value("csrf"), v.csrf)) {
            Refused(req, "no valid anti-forgery token");
            Plain(res, 403, "refused: the form's anti-forgery token is missing or wrong; reload the page");
            return;
        }
        HostOrder command;
        std::string message;
        int64_t id = 0;
        if (!OrderFromFields(req.get_param_value("kind"), req.get_param_value("extension"),
                             req.get_param_value("value"), command, message) ||
            Queue(req, command, id, message) != OrderResult::kQueued) {
            sessions.SetNotice(v.session, "Not queued: " + message, true);
        } else {
            sessions.SetNotice(v.session, "Order " + std::to_string(id) + " queued: " + Describe(command), false);
        }
        SeeOther(res, "/");
    }

    // Into the same queue as the queue subcommand's orders, checked again there.
    OrderResult Queue(const httplib::Request& req, const HostOrder& command, int64_t& id, std::string& error) {
        const OrderResult result = QueueOrder(store, Describe(command), id, error);
        if (result != OrderResult::kQueued) return result;
        console.Line("host: command " + std::to_string(id) + " (" + Describe(command) + ") queued from the front desk (" +
                     req.remote_addr + ")");
        return result;
    }

    void ApiPostOrder(const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value(kApiHeader).empty()) {
            Refused(req, std::string("no ") + kApiHeader + " header");
            Json(res, 403, ErrorJson(std::string("refused: an API client sends the header ") + kApiHeader + ": 1"));
            return;
        }
        const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            Json(res, 400, ErrorJson("the body must be a JSON object"));
            return;
        }
        auto text = [&body](const char* name) {
            const auto it = body.find(name);
            return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        const std::string kind = text("kind");
        std::string value = text("value");
        if (value.empty()) value = kind == "class" ? text("class_code") : text("time");
        HostOrder command;
        std::string message;
        int64_t id = 0;
        if (!OrderFromFields(kind, text("extension"), value, command, message)) {
            Json(res, 400, ErrorJson(message));
            return;
        }
        const OrderResult queued = Queue(req, command, id, message);
        if (queued == OrderResult::kBad) {
            Json(res, 400, ErrorJson(message));
        } else if (queued == OrderResult::kFailed) {
            Json(res, 503, ErrorJson("not queued: " + message));
        } else {
            Json(res, 201, QueuedJson(id, Describe(command)));
        }
    }

    void ApiCalls(const httplib::Request& req, httplib::Response& res) {
        DeskPeriod period;
        std::string error;
        int limit = 500, offset = 0;
        const QueryValue query = [&req](const std::string& name) { return Param(req, name); };
        if (!PeriodFromQuery(query, Today(), period, error) || !NumberParam(req, "limit", 0, 5000, limit, error) ||
            !NumberParam(req, "offset", 0, 100000000, offset, error)) {
            Json(res, 400, ErrorJson(error));
            return;
        }
        CallsView view;
        if (!Read([&](DeskReader& r, std::string& e) { return r.Calls(period.filter, limit, offset, view, e); }, error)) {
            Json(res, 500, ErrorJson("the database cannot be read: " + error));
            return;
        }
        Json(res, 200, CallsJson(period, view, limit, offset));
    }

    void ApiStatus(const httplib::Request&, httplib::Response& res) {
        StationStatus status;
        std::string error;
        if (!Read([&](DeskReader& r, std::string& e) { return ReadStatus(r.reader(), status, e); }, error)) {
            Json(res, 500, ErrorJson("the database cannot be read: " + error));
            return;
        }
        ApplyLive(status, live.Snapshot());
        Json(res, 200, StatusJson(status));
    }

    void ApiList(const httplib::Request& req, httplib::Response& res, bool orders) {
        int limit = 100;
        std::string error;
        if (!NumberParam(req, "limit", 1, 1000, limit, error)) {
            Json(res, 400, ErrorJson(error));
            return;
        }
        bool ok;
        std::string body;
        if (orders) {
            OrderQuery query;
            query.limit = limit;
            if (req.has_param("state")) query.state = req.get_param_value("state");
            if (req.has_param("extension")) query.extension = req.get_param_value("extension");
            std::vector<OrderRow> list;
            ok = Read([&](DeskReader& r, std::string& e) { return ReadOrders(r.reader(), query, list, e); }, error);
            body = OrdersJson(list);
        } else {
            std::vector<DeskWakeUp> reports;
            ok = Read([&](DeskReader& r, std::string& e) { return r.WakeUps(limit, reports, e); }, error);
            body = WakeUpsJson(reports);
        }
        if (!ok) Json(res, 500, ErrorJson("the database cannot be read: " + error));
        else Json(res, 200, body);
    }

    void Csv(const httplib::Request& req, httplib::Response& res, bool bill) {
        DeskPeriod period;
        std::string error;
        const QueryValue query = [&req](const std::string& name) { return Param(req, name); };
        if (!PeriodFromQuery(query, Today(), period, error)) {
            Plain(res, 400, error);
            return;
        }
        std::string body;
        if (bill) {
            if (!period.filter.extension || !period.filter.from || !period.filter.to) {
                Plain(res, 400, "a bill is for one extension and a period: give extension= and a day, a month or from= and to=");
                return;
            }
            Bill b;
            if (!Read([&](DeskReader& r, std::string& e) {
                    return ReadBill(r.reader(), *period.filter.extension, *period.filter.from, *period.filter.to, b, e);
                }, error)) {
                Plain(res, 400, error);
                return;
            }
            body = BillCsv(b);
        } else if (!ExportToText(period.filter, body, error)) {
            Plain(res, 500, "the export failed: " + error);
            return;
        }
        std::string name = bill ? "bill-" + *period.filter.extension : std::string("calls");
        if (period.filter.from) name += "-" + *period.filter.from;
        if (period.filter.to && period.filter.to != period.filter.from) name += "-" + *period.filter.to;
        res.set_header("Content-Disposition", "attachment; filename=\"" + SafeFileName(name) + ".csv\"");
        res.set_content(body, "text/csv; charset=utf-8");
    }

    // The export's own text, read on a connection of the desk's so that a
    // long download never holds up the host's commits.
    bool ExportToText(const ExportFilter& filter, std::string& body, std::string& error) {
        long rows = 0;
        const TextSink sink = [&body](const std::string& text) { return body.append(text), true; };
        return Read([&](DeskReader& r, std::string& e) { return ExportCalls(r.reader(), filter, sink, rows, e); },
                    error);
    }

    void Login(const httplib::Request& req, httplib::Response& res) {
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
        if (!old.session.empty()) sessions.Remove(old.session);
        SetSessionCookie(res, sessions.Create(true));
        SeeOther(res, "/");
    }

    void Logout(const httplib::Request& req, httplib::Response& res) {
        const Visitor v = Identify(req);
        if (v.session.empty() || !SameSecret(req.get_param_value("csrf"), v.csrf)) {
            Refused(req, "no valid anti-forgery token");
            Plain(res, 403, "refused: the form's anti-forgery token is missing or wrong; reload the page");
            return;
        }
        sessions.Remove(v.session);
        res.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
        SeeOther(res, "/login");
    }

    // The names a page of ours may call this desk by (see Gate).
    void AllowHosts() {
        const std::string& address = settings.where.address;
        const std::string p = std::to_string(port);
        const bool v6 = address.find(':') != std::string::npos;
        for (const std::string& name : {std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]"),
                                        v6 ? "[" + address + "]" : address}) {
            allowedHosts.insert(name + ":" + p);
            if (port == 80) allowedHosts.insert(name);
        }
    }

    void Routes() {
        using httplib::Request;
        using httplib::Response;
        server.set_payload_max_length(kLongestBody);
        // A page goes out as headers and body: without this the second waits for a delayed ACK.
        server.set_tcp_nodelay(true);
        server.set_read_timeout(10, 0);
        server.set_write_timeout(10, 0);
        server.set_keep_alive_timeout(5);
        server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                    {"X-Frame-Options", "DENY"},
                                    {"Referrer-Policy", "same-origin"},
                                    {"Cache-Control", "no-store"},
                                    {"Content-Security-Policy",
                                     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                                     "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"}});
        server.set_pre_routing_handler([this](const Request& req, Response& res) { return Gate(req, res); });
        server.set_error_handler([](const Request&, Response& res) {
            if (!res.body.empty()) return;
            if (res.status == 404) Plain(res, 404, "not found");
            else if (res.status == 413) Plain(res, 413, "the request is too large");
            else if (res.status == 400) Plain(res, 400, "bad request");
        });
        server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
            Plain(res, 500, "internal error");
        });

        server.Get("/", [this](const Request& req, Response& res) { Page(req, res, true); });
        server.Get("/live", [this](const Request& req, Response& res) { Page(req, res, false); });
        server.Get("/calls.csv", [this](const Request& req, Response& res) { Csv(req, res, false); });
        server.Get("/bill.csv", [this](const Request& req, Response& res) { Csv(req, res, true); });
        server.Post("/orders", [this](const Request& req, Response& res) { PostOrder(req, res); });
        server.Get("/assets/([a-z]+\\.(css|js))", [](const Request& req, Response& res) {
            const DeskAsset* asset = FindDeskAsset(req.matches[1].str());
            if (asset == nullptr) return Plain(res, 404, "not found");
            res.set_header("Cache-Control", "max-age=300");
            res.set_content(std::string(asset->body), std::string(asset->type).c_str());
        });
        server.Get("/api/status", [this](const Request& req, Response& res) { ApiStatus(req, res); });
        server.Get("/api/calls", [this](const Request& req, Response& res) { ApiCalls(req, res); });
        server.Get("/api/orders", [this](const Request& req, Response& res) { ApiList(req, res, true); });
        server.Get("/api/wakeups", [this](const Request& req, Response& res) { ApiList(req, res, false); });
        server.Post("/api/orders", [this](const Request& req, Response& res) { ApiPostOrder(req, res); });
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

    DeskSettings settings;
    Store& store;
    LiveState& live;
    Console& console;
    SessionTable sessions;
    RateLimiter limiter;
    RateLimiter logins;
    std::set<std::string> allowedHosts;
    std::mutex poolMutex;
    std::vector<std::unique_ptr<DeskReader>> pool;
    DeskServer server;
    std::thread thread;
    int port = 0;
};

FrontDesk::FrontDesk(DeskSettings settings, Store& store, LiveState& live, Console& console)
    : impl_(std::make_unique<Impl>(std::move(settings), store, live, console)) {}

FrontDesk::~FrontDesk() { Stop(); }

bool FrontDesk::Start(std::string& error) {
    Impl& d = *impl_;
    if (d.settings.token.empty() && !IsLoopback(d.settings.where.address)) {
        error = "the front desk listens beyond this machine only with an access token";
        return false;
    }
    d.Routes();
    const std::string& address = d.settings.where.address;
    if (d.settings.where.port == 0) {
        d.port = d.server.bind_to_any_port(address);
        if (d.port <= 0) d.port = 0;
    } else if (d.server.bind_to_port(address.c_str(), d.settings.where.port)) {
        d.port = d.settings.where.port;
    }
    if (d.port == 0) {
        error = "cannot listen on " + address + " port " + std::to_string(d.settings.where.port) +
                " (in use, or not an address of this machine)";
        return false;
    }
    d.AllowHosts();
    d.thread = std::thread([&d] { d.server.listen_after_bind(); });
    return true;
}

void FrontDesk::Stop() {
    Impl& d = *impl_;
    if (!d.thread.joinable()) return;
    // A stop before the server has begun to listen would be lost.
    for (int i = 0; i < 2000 && !d.server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.server.stop();
    d.thread.join();
}

int FrontDesk::port() const { return impl_->port; }

std::string FrontDesk::AnswerInProcess(const std::string& request, int port) {
    Impl& d = *impl_;
    if (d.port == 0) {
        d.Routes();
        d.port = port;
        d.AllowHosts();
    }
    MemoryStream stream(request);
    // A connection may carry several requests, as keep-alive allows.
    for (int i = 0; i < 8 && stream.is_readable(); ++i) {
        bool closed = false;
        if (!d.server.process_request(stream, false, closed, [](httplib::Request&) {}) || closed) break;
    }
    return stream.written();
}

std::string FrontDesk::Url() const {
    const std::string& a = impl_->settings.where.address;
    const std::string host = a.find(':') != std::string::npos ? "[" + a + "]" : a;
    return "http://" + host + ":" + std::to_string(impl_->port) + "/";
}

}  // namespace pbxhost
