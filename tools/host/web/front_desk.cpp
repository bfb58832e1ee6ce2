/*
 * Ties the desk's answers to a listening server and controls its life. Requests pass from the
 * server through a callback to the service, and the server's own error messages get their wording
 * from there too. Start has to succeed before anything is served, and Stop may be called
 * repeatedly.
 */
#include "web/front_desk.h"

#include "web/server/desk_server.h"
#include "web/routes/desk_answers.h"

namespace pbxhost {

struct FrontDesk::Impl {
    Impl(DeskSettings s, Store& st, LiveState& l, Console& c)
        : service(std::move(s), st, l, c),
          server(
              service.settings().limits, [this](DeskRequest& req, DeskResponse& res) { service.Answer(req, res); },
              [this](const DeskRequest* head, const char* DeskMessages::*why) {
                  return MessageText(service.Language(head), why);
              }) {}

    // Declared before server, so it is ready when server reads its limits and outlives the server
    // whose callbacks use it.
    DeskAnswers service;
    DeskServer server;
    bool started = false;
};

FrontDesk::FrontDesk(DeskSettings settings, Store& store, LiveState& live, Console& console)
    : impl_(std::make_unique<Impl>(std::move(settings), store, live, console)) {}

FrontDesk::~FrontDesk() { Stop(); }

bool FrontDesk::Start(std::string& error) {
    Impl& d = *impl_;
    const DeskSettings& settings = d.service.settings();
    if (settings.token.empty() && !IsLoopback(settings.where.address)) {
        error = "the front desk listens beyond this machine only with an access token";
        return false;
    }
    if (Encrypted(settings.where) && !d.server.UseTls(settings.where.certFile, settings.where.keyFile, error))
        return false;
    if (!d.server.Bind(settings.where.address, settings.where.port, error)) return false;
    // The port is known only after Bind, and the service has to learn it before requests arrive.
    d.service.Listening(d.server.port());
    d.server.Start();
    d.started = true;
    return true;
}

void FrontDesk::Stop() {
    if (!impl_->started) return;
    impl_->started = false;
    impl_->server.Stop();
}

int FrontDesk::port() const { return impl_->server.port(); }

std::string FrontDesk::Url() const {
    const std::string& a = impl_->service.settings().where.address;
    const std::string host = a.find(':') != std::string::npos ? "[" + a + "]" : a;
    return std::string(Encrypted(impl_->service.settings().where) ? "https://" : "http://") + host + ":" +
           std::to_string(port()) + "/";
}

}  // namespace pbxhost
