#include "web/front_desk.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "web/desk_service.h"

namespace pbxhost {

struct FrontDesk::Impl {
    Impl(DeskSettings s, Store& st, LiveState& l, Console& c) : service(std::move(s), st, l, c) {}

    DeskService service;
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
    // A page goes out as headers and body: without this the second waits for a
    // delayed ACK. Before the bind, which makes the socket.
    d.server.set_tcp_nodelay(true);
    // cpp-httplib's default adds SO_REUSEPORT, which lets a second host bind
    // the same port and share the clerks' requests: the port is ours alone.
    d.server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const std::string& address = settings.where.address;
    if (settings.where.port == 0) {
        d.port = d.server.bind_to_any_port(address);
        if (d.port <= 0) d.port = 0;
    } else if (d.server.bind_to_port(address.c_str(), settings.where.port)) {
        d.port = settings.where.port;
    }
    if (d.port == 0) {
        error = "cannot listen on " + address + " port " + std::to_string(settings.where.port) +
                " (in use, or not an address of this machine)";
        return false;
    }
    d.service.Mount(d.server, d.port);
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

std::string FrontDesk::Url() const {
    const std::string& a = impl_->service.settings().where.address;
    const std::string host = a.find(':') != std::string::npos ? "[" + a + "]" : a;
    return "http://" + host + ":" + std::to_string(impl_->port) + "/";
}

}  // namespace pbxhost
