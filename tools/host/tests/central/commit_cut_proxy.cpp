/*
 * Relays bytes between a station and the local PostgreSQL and drops chosen connections just as the
 * answer to a COMMIT passes through. One thread accepts, and each connection gets its own pump
 * thread; the pumps share the atomic counters, so cuts are counted over all connections. It finds
 * the answer by searching the plain protocol bytes, so the client must connect without TLS.
 */
#include "central/commit_cut_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace pbxhost::testing {
namespace {

// The server's CommandComplete message for COMMIT: 'C', length 11, the tag.
const std::string kCommitDone("C\0\0\0\x0b" "COMMIT\0", 12);

// send may take fewer bytes than asked, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error, where SIGPIPE would end the whole test program.
bool SendAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent, n -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

// Binding to port 0 lets the system choose a free one, which getsockname reads back. The thread
// starts last, when the listener is ready.
CommitCutProxy::CommitCutProxy(int serverPort, int cuts) : serverPort_(serverPort), left_(cuts) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 16);
    acceptor_ = std::thread([this] { Accept(); });
}

// The flag comes first, as the loops look at it after at most 100 ms in poll. The acceptor is
// joined before the pumps, so no new thread can be added while they are joined.
CommitCutProxy::~CommitCutProxy() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : threads_) t.join();
}

void CommitCutProxy::Accept() {
    for (;;) {
        pollfd one{listener_, POLLIN, 0};
        if (poll(&one, 1, 100) <= 0) {
            if (stop_) return;
            continue;
        }
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) {
            if (stop_) return;
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.emplace_back([this, client] { Pump(client); });
    }
}

void CommitCutProxy::Pump(int client) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(serverPort_));
    if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        close(server);
        return;
    }
    std::string tail;  // the end of the last piece, for a tag cut in two
    char buffer[65536];
    while (!stop_) {
        pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(both, 2, 100) <= 0) continue;
        if (both[0].revents) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0 || !SendAll(server, buffer, static_cast<size_t>(n))) break;
        }
        if (both[1].revents) {
            const ssize_t n = recv(server, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            const std::string seen = tail + std::string(buffer, static_cast<size_t>(n));
            // The search comes before the bytes are passed on; a cut therefore withholds the whole
            // piece from the client.
            if (seen.find(kCommitDone) != std::string::npos) {
                // Every other commit, so that the station's wait after a
                // failure starts afresh each time.
                if (++seen_ % 2 == 1 && left_ > 0) {
                    --left_;
                    ++made_;
                    break;  // committed there, never heard here
                }
            }
            tail = seen.size() > kCommitDone.size() ? seen.substr(seen.size() - kCommitDone.size()) : seen;
            if (!SendAll(client, buffer, static_cast<size_t>(n))) break;
        }
    }
    close(client);
    close(server);
}

}  // namespace pbxhost::testing
