#include "web/front_desk.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "web/desk_security.h"
#include "web/desk_service.h"

namespace pbxhost {

namespace {

DeskSettings WithFront(DeskSettings s) {
    s.frontSecret = RandomToken();
    return s;
}

}  // namespace

std::string ClientAddress(const DeskSettings& settings, const std::string& remoteAddress,
                          const std::string& peerHeader) {
    return settings.frontSecret.empty() ? remoteAddress : peerHeader;
}

struct FrontDesk::Impl {
    Impl(DeskSettings s, Store& st, LiveState& l, Console& c)
        : service(WithFront(std::move(s)), st, l, c),
          front(service.settings().limits, service.settings().frontSecret, service.settings().language) {}

    DeskService service;
    DeskFront front;
    httplib::Server server;
    std::thread thread;
    int port = 0;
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
    if (Encrypted(settings.where) && !d.front.UseTls(settings.where.certFile, settings.where.keyFile, error))
        return false;
    if (!d.front.Bind(settings.where.address, settings.where.port, error)) return false;
    d.port = d.front.port();
    // The server itself hears only the front, on loopback. A page goes out as
    // headers and body: without this the second waits for a delayed ACK.
    // Before the bind, which makes the socket.
    d.server.set_tcp_nodelay(true);
    // cpp-httplib's default adds SO_REUSEPORT, which would let another
    // program bind the same port and take requests: the port is ours alone.
    d.server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const int inner = d.server.bind_to_any_port("127.0.0.1");
    if (inner <= 0) {
        error = "cannot listen on a loopback port for the front desk's server";
        return false;
    }
    d.service.Mount(d.server, d.port);
    d.thread = std::thread([&d] { d.server.listen_after_bind(); });
    d.front.Start(inner);
    return true;
}

void FrontDesk::Stop() {
    Impl& d = *impl_;
    if (!d.thread.joinable()) return;
    d.front.Stop();
    // A stop before the server has begun to listen would be lost.
    for (int i = 0; i < 2000 && !d.server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.server.stop();
    d.thread.join();
}

int FrontDesk::port() const { return impl_->port; }

std::string FrontDesk::Url() const {
    const std::string& a = impl_->service.settings().where.address;
    const std::string host = a.find(':') != std::string::npos ? "[" + a + "]" : a;
    return std::string(Encrypted(impl_->service.settings().where) ? "https://" : "http://") + host + ":" +
           std::to_string(impl_->port) + "/";
}

}  // namespace pbxhost
