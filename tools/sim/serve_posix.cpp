// Serving on POSIX: a pseudo-terminal in raw mode, or a TCP port; the bytes
// are pumped by fd_server.
#include "serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fd_server.h"

namespace pbxsim {
namespace {

// A signal handler gets no argument of ours, so the flag is reached through this pointer. The flag
// must live as long as the handlers are installed.
std::atomic<bool>* g_stop = nullptr;

void OnSignal(int) {
    // Does nothing but set the flag, as little else is allowed in a signal handler; the loops
    // notice it on their next pass.
    if (g_stop) g_stop->store(true);
}

// Opens a pseudo-terminal in raw mode and closes its slave again: the mode
// stays with the terminal, and the master sees when a host closes it.
bool OpenPseudoTerminal(int& master, std::string& path, std::string& error) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave can be opened only after grantpt and unlockpt have succeeded, in this order. The
    // error text is made before close, which could change errno.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) ::close(master);
        return false;
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        ::close(master);
        return false;
    }
    path = name;
    // O_NOCTTY keeps the terminal from becoming the simulator's own controlling terminal, through
    // which a host's hang-up could signal it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        ::close(master);
        return false;
    }
    // Raw: no echo of the exchange's bytes back to itself, no line editing,
    // every byte passed as it is.
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    ::close(slave);
    return true;
}

// A listening socket on address:port (0: any free port); port is set to the one bound.
bool ListenTcp(const std::string& address, int& port, int& listener, std::string& error) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    const int on = 1;
    // Has to come before bind. It lets a restarted simulator take the same port while old
    // connections are still in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener, 1) != 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(listener);
        return false;
    }
    // With port 0 the system chose the port at bind, so the number has to be read back for the
    // announcement.
    socklen_t length = sizeof where;
    getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
    port = ntohs(where.sin_port);
    return true;
}

// Serves connections on listener one after another until stop. Returns 0,
// or -1 when accepting fails.
int ServeTcp(int listener, ExchangeSide& model, const std::atomic<bool>& stop, const Note& note) {
    while (!stop.load()) {
        pollfd p{listener, POLLIN, 0};
        // Waits at most 100 ms, so a stop is noticed soon even when no client comes. A signal ends
        // the wait with EINTR, which leads back to the test of stop.
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int connection = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (connection < 0) {
            // The client may be gone between poll and accept; that says nothing against the
            // listener, so waiting goes on.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return -1;
        }
        const int on = 1;
        // Without this the system may hold back small writes to join them, which would upset the
        // timing of single bytes.
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char name[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, name, sizeof name);
        const std::string who = std::string(name) + ":" + std::to_string(ntohs(peer.sin_port));
        if (note) note("connection from " + who);
        // Blocks until this connection ends, so a second client waits in the backlog. A failed
        // connection is noted and the listener serves the next.
        const int served = ServeFd(connection, model, stop);
        ::close(connection);
        if (note) note(served == 0 ? "connection from " + who + " closed" : "connection from " + who + " failed: " + std::strerror(errno));
    }
    return 0;
}

}  // namespace

std::string WhyNoPseudoTerminal() { return ""; }

void StopOnRequest(std::atomic<bool>& stop) {
    // Set before the handlers are installed, so that the first signal already finds the flag.
    g_stop = &stop;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a connection the host has closed would otherwise kill the process; ignored, the
    // write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);
}

ServeEnd Serve(const ServeOptions& options, ExchangeSide& model, const std::atomic<bool>& stop,
               const Note& announce, const Note& note, std::string& error) {
    if (options.tcp) {
        // A copy, because ListenTcp writes the bound port back into it and options is const.
        int port = options.port;
        int listener = -1;
        if (!ListenTcp(options.bind, port, listener, error)) return ServeEnd::kNotStarted;
        announce("tcp: " + options.bind + ":" + std::to_string(port));
        const int served = ServeTcp(listener, model, stop, note);
        // Read before the close below, which could overwrite errno.
        if (served != 0) error = std::string("accepting failed: ") + std::strerror(errno);
        ::close(listener);
        return served == 0 ? ServeEnd::kStopped : ServeEnd::kFailed;
    }
    int master = -1;
    std::string path;
    // kNotStarted tells main that nothing was served, and it then leaves out the ledger.
    if (!OpenPseudoTerminal(master, path, error)) return ServeEnd::kNotStarted;
    announce("pty: " + path);
    const int served = ServeFd(master, model, stop, LineKind::kPseudoTerminal);
    if (served != 0) error = std::string("the pseudo-terminal failed: ") + std::strerror(errno);
    ::close(master);
    return served == 0 ? ServeEnd::kStopped : ServeEnd::kFailed;
}

}  // namespace pbxsim
