/*
 * Stands between the clients and the desk's own HTTP server on loopback. An acceptor thread starts
 * one worker per connection; the worker reads a single request under deadlines, checks it and
 * rebuilds its head, then either answers with a refusal or passes it on and relays the reply. The
 * calls go Bind, UseTls if wanted, Start, Stop: the threads read the listener and the TLS context
 * without a lock, so both must be in place before Start. The mutex guards the connection counts,
 * open sockets and thread lists, and a pipe wakes the acceptor when a worker ends or the front
 * stops.
 */
#include "web/desk_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "common/secret_file.h"
#include "web/desk_security.h"

namespace pbxhost {
namespace {

using Clock = FrontClock;

int MillisLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Cut off at 0, because poll takes a negative timeout as waiting without end. ReadFrontRequest
    // also uses 0 as the sign that time is up.
    return left <= 0 ? 0 : static_cast<int>(left);
}

// A client's connection, in TLS when ssl is set; its socket does not block.
struct Conn {
    int fd;
    // Conn owns neither member and has no destructor: Serve frees the SSL and Finished closes the
    // socket.
    SSL* ssl = nullptr;

    // Waits for what the last call needs by the deadline; false when the time is up.
    bool Wait(short events, Clock::time_point deadline) const {
        for (;;) {
            pollfd p{fd, events, 0};
            const int ready = poll(&p, 1, MillisLeft(deadline));
            // A signal is no timeout; the next round waits only for the time that is left.
            if (ready < 0 && errno == EINTR) continue;
            // An error or a hang-up also counts as ready; the read or write that follows then
            // reports it.
            return ready > 0;
        }
    }

    // Some bytes by the deadline: their count, 0 at the end of the stream,
    // -1 on an error or when the time is up.
    ssize_t Read(char* buffer, size_t size, Clock::time_point deadline) const {
        for (;;) {
            if (ssl != nullptr) {
                const int n = SSL_read(ssl, buffer, static_cast<int>(size));
                if (n > 0) return n;
                const int why = SSL_get_error(ssl, n);
                if (why == SSL_ERROR_ZERO_RETURN) return 0;
                if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) return -1;
                // TLS may have to write in order to read, and the other way round, so the wait
                // follows what SSL asks for and not what the caller is doing.
                if (!Wait(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) return -1;
                continue;
            }
            const ssize_t n = recv(fd, buffer, size, 0);
            if (n >= 0) return n;
            // The socket does not block, so EAGAIN just means that nothing has come yet.
            if (errno != EINTR && errno != EAGAIN) return -1;
            if (!Wait(POLLIN, deadline)) return -1;
        }
    }

    bool Write(const char* data, size_t size, int seconds) const {
        while (size > 0) {
            // Each piece that goes out gives the reader its time again.
            const auto deadline = Clock::now() + std::chrono::seconds(seconds);
            ssize_t n;
            if (ssl != nullptr) {
                const int wrote = SSL_write(ssl, data, static_cast<int>(size));
                if (wrote <= 0) {
                    const int why = SSL_get_error(ssl, wrote);
                    if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) return false;
                    if (!Wait(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) return false;
                    // Data and size are unchanged here, as OpenSSL wants a write that could not
                    // finish repeated with the same arguments.
                    continue;
                }
                n = wrote;
            } else {
                // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE,
                // which ends the process by default.
                n = send(fd, data, size, MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno != EINTR && errno != EAGAIN) return false;
                    if (!Wait(POLLOUT, deadline)) return false;
                    continue;
                }
            }
            // A call may take only part of the data; the loop carries on with the rest.
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    bool Write(const std::string& text, int seconds) const { return Write(text.data(), text.size(), seconds); }

    // All rounds of the handshake share the one deadline, so a client cannot stretch it by sending
    // little by little.
    bool Handshake(Clock::time_point deadline) const {
        for (;;) {
            const int done = SSL_accept(ssl);
            if (done == 1) return true;
            const int why = SSL_get_error(ssl, done);
            if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) return false;
            if (!Wait(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) return false;
        }
    }
};

// The desk's own loopback server: blocking, read with a deadline.
ssize_t ReadBy(int fd, char* buffer, size_t size, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // This socket blocks, so poll has to come first; recv alone would wait past the deadline.
        const int ready = poll(&p, 1, MillisLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        const ssize_t n = recv(fd, buffer, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return n;
    }
}

bool WriteAll(int fd, const std::string& text, int seconds) {
    Conn plain{fd};
    return plain.Write(text, seconds);
}

void Answer(const Conn& c, const char* status, const std::string& text) {
    // The newline is added before the body is measured, so Content-Length includes it.
    const std::string body = text + "\n";
    c.Write(std::string("HTTP/1.1 ") + status +
                "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n"
                "Cache-Control: no-store\r\n\r\n" +
                body,
            2);
}

std::string Lower(std::string text) {
    // Only ASCII letters change, whatever the locale, which is what header names need.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Trimmed(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    return text.substr(a, b - a);
}

std::string PeerAddress(const sockaddr_storage& from) {
    char text[INET6_ADDRSTRLEN] = "";
    if (from.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, text, sizeof text);
    } else if (from.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(from).sin6_addr;
        // An IPv4 client of a dual-stack socket counts as its IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&a))
            inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text);
        else
            inet_ntop(AF_INET6, &a, text, sizeof text);
    }
    return text;
}

}  // namespace

struct DeskFront::Impl {
    Impl(FrontLimits l, std::string s, DeskLanguage lang) : limits(l), secret(std::move(s)), language(lang) {}
    ~Impl() {
        if (tls != nullptr) SSL_CTX_free(tls);
    }

    FrontLimits limits;
    std::string secret;
    DeskLanguage language;
    int listener = -1;
    int port = 0;
    int innerPort = 0;
    // The read end is for AcceptLoop and the write end for Stop and Finished; -1 means there is no
    // pipe.
    int wake[2] = {-1, -1};
    std::thread acceptor;

    std::mutex mutex;
    // Connections now open per client. An entry goes when its count reaches zero, so the map does
    // not grow with every address seen.
    std::map<std::string, int> perAddress;
    std::set<int> open;  // client sockets, shut down at a stop
    std::list<std::thread> workers;
    // A thread cannot join itself, so it leaves its id here for the acceptor to join.
    std::vector<std::thread::id> finished;
    std::atomic<bool> stopping{false};
    // Null means plain HTTP.
    SSL_CTX* tls = nullptr;

    void AcceptLoop();
    void Serve(int fd, const std::string& peer);
    void PassOn(const Conn& c, const FrontRequest& request);
    void Finished(int fd, const std::string& peer);
    void JoinFinished();
};

DeskFront::DeskFront(FrontLimits limits, std::string secret, DeskLanguage language)
    : impl_(std::make_unique<Impl>(limits, std::move(secret), language)) {}

DeskFront::~DeskFront() {
    // Stopping comes first, because the acceptor still polls the listener until it is joined.
    Stop();
    if (impl_->listener >= 0) close(impl_->listener);
}

bool DeskFront::Bind(const std::string& address, int port, std::string& error) {
    Impl& d = *impl_;
    sockaddr_storage where{};
    socklen_t length = 0;
    // Only numeric addresses are taken, with no name lookup: IPv4 is tried first, then IPv6.
    if (inet_pton(AF_INET, address.c_str(), &reinterpret_cast<sockaddr_in&>(where).sin_addr) == 1) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(where);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &reinterpret_cast<sockaddr_in6&>(where).sin6_addr) == 1) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(where);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof v6;
    } else {
        error = "not a numeric address: " + address;
        return false;
    }
    const int fd = socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Lets the host listen again right after a restart, while connections of the last run are
    // still in TIME_WAIT.
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&where), length) != 0 || listen(fd, 128) != 0) {
        error = "cannot listen on " + address + " port " + std::to_string(port) +
                " (in use, or not an address of this machine)";
        if (fd >= 0) close(fd);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    // Asks the system for the port in use, since with port 0 it picks a free one.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    d.port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                              : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
    d.listener = fd;
    return true;
}

int DeskFront::port() const { return impl_->port; }

bool DeskFront::UseTls(const std::string& certFile, const std::string& keyFile, std::string& error) {
    Impl& d = *impl_;
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    // Reports the oldest OpenSSL error and clears the rest, because SSL_get_error looks at the
    // same queue and leftovers would confuse it. Frees ctx too, so failing paths can return
    // straight from here.
    auto failed = [&](const std::string& what) {
        const unsigned long code = ERR_get_error();
        char text[256] = "";
        if (code != 0) ERR_error_string_n(code, text, sizeof text);
        ERR_clear_error();
        error = what + (code != 0 ? std::string(" (") + text + ")" : std::string());
        if (ctx != nullptr) SSL_CTX_free(ctx);
        return false;
    };
    if (ctx == nullptr) return failed("cannot set up TLS");
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1)
        return failed("cannot read the certificate " + certFile);
    std::string pem;
    // ReadSecretFile has put its own message in error, so this path frees ctx itself instead of
    // calling failed, which would replace the message.
    if (!ReadSecretFile(keyFile, "the private key", pem, error)) {
        SSL_CTX_free(ctx);
        return false;
    }
    // The BIO reads straight from pem's memory, so pem may be wiped only after the key has been
    // parsed.
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = in != nullptr ? PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr) : nullptr;
    if (in != nullptr) BIO_free(in);
    OPENSSL_cleanse(&pem[0], pem.size());
    const bool used = key != nullptr && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    // The context holds its own reference to the key, so this one can go whether it was accepted
    // or not.
    if (key != nullptr) EVP_PKEY_free(key);
    if (!used) return failed("cannot read the private key " + keyFile);
    if (SSL_CTX_check_private_key(ctx) != 1) return failed("the key " + keyFile + " is not the certificate's");
    // The old context is replaced only once the new one has passed all checks; a failed call
    // leaves the earlier one as it was.
    if (d.tls != nullptr) SSL_CTX_free(d.tls);
    d.tls = ctx;
    return true;
}

void DeskFront::Start(int innerPort) {
    Impl& d = *impl_;
    d.innerPort = innerPort;
    // Without a pipe the front still works: AcceptLoop then notices a stop through its one-second
    // poll timeout.
    if (pipe2(d.wake, O_CLOEXEC) != 0) d.wake[0] = d.wake[1] = -1;
    d.acceptor = std::thread([&d] { d.AcceptLoop(); });
}

void DeskFront::Stop() {
    Impl& d = *impl_;
    // Not started, or stopped before: nothing to do. So the destructor may call Stop after the
    // owner already has.
    if (!d.acceptor.joinable()) return;
    // Set before the byte is written, so that the acceptor sees it when it wakes. Once the
    // acceptor is joined, no new worker can start and the list of workers is complete.
    d.stopping = true;
    if (d.wake[1] >= 0) (void)!write(d.wake[1], "x", 1);
    d.acceptor.join();
    std::list<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        // Shutting down wakes a worker that waits on its socket but leaves the descriptor open;
        // the worker still closes it itself.
        for (int fd : d.open) shutdown(fd, SHUT_RDWR);
        workers.swap(d.workers);
    }
    // Joined without the mutex, which the workers need in Finished.
    for (std::thread& t : workers) t.join();
    // Closed last, since workers write to the pipe until they are joined.
    for (int& fd : d.wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void DeskFront::Impl::AcceptLoop() {
    while (!stopping) {
        pollfd p[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        // The timeout of 1000 ms is for the case without a pipe. An interrupted poll is not an
        // error; with revents still 0 the loop goes round again.
        if (poll(p, wake[0] >= 0 ? 2 : 1, 1000) < 0 && errno != EINTR) break;
        JoinFinished();
        if (stopping) break;
        if (!(p[0].revents & POLLIN)) continue;
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: give the ones in use a moment to close.
            if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const int on = 1;
        // Sends small pieces at once instead of gathering them first, as answers are relayed in
        // the pieces they arrive in.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const std::string peer = PeerAddress(from);
        // Null means accepted. A member pointer names the message without fixing its language yet.
        const char* DeskMessages::*refusal = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The lookup creates an entry of 0 for a new address; if the connection is refused, it
            // is taken out again below.
            int& mine = perAddress[peer];
            if (mine >= limits.perAddress)
                refusal = &DeskMessages::tooManyConnections;
            else if (static_cast<int>(open.size()) >= limits.connections)
                refusal = &DeskMessages::busy;
            if (refusal == nullptr) {
                try {
                    // The new thread may end at once, but Finished needs the mutex held here, so
                    // it cannot take the connection off the books before the next two lines have
                    // put it there. If no thread can be started, neither line has run and nothing
                    // has to be undone.
                    workers.emplace_back([this, fd, peer] { Serve(fd, peer); });
                    ++mine;
                    open.insert(fd);
                    continue;
                } catch (const std::system_error&) {
                    refusal = &DeskMessages::busy;  // no thread to be had
                }
            }
            if (mine == 0) perAddress.erase(peer);
        }
        // Refused before anything is read: one short answer, then closed (in
        // TLS none: a handshake is what the refusal saves).
        if (tls == nullptr) Answer(Conn{fd}, "503 Service Unavailable", Say(language, refusal));
        // A refused socket has no worker, so it is closed here; an accepted one has left through
        // the continue above.
        close(fd);
    }
}

void DeskFront::Impl::Finished(int fd, const std::string& peer) {
    std::lock_guard<std::mutex> lock(mutex);
    // Taken out and closed under one lock. Otherwise Stop could shut down a number that the system
    // has meanwhile given to another socket.
    open.erase(fd);
    close(fd);
    auto it = perAddress.find(peer);
    if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    finished.push_back(std::this_thread::get_id());
    // Wakes the acceptor so that it joins this thread soon.
    if (wake[1] >= 0) (void)!write(wake[1], "x", 1);
}

void DeskFront::Impl::JoinFinished() {
    char drain[64];
    if (wake[0] >= 0) {
        pollfd p{wake[0], POLLIN, 0};
        // The pipe blocks, so it is read only when poll says there is something. During a stop the
        // byte stays in it, which makes the acceptor's next poll return at once.
        if (poll(&p, 1, 0) > 0 && !stopping) (void)!read(wake[0], drain, sizeof drain);
    }
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::thread::id id : finished) {
            for (auto it = workers.begin(); it != workers.end(); ++it) {
                if (it->get_id() == id) {
                    // Moved out before the erase, because destroying a thread that is still
                    // joinable ends the process.
                    done.push_back(std::move(*it));
                    workers.erase(it);
                    break;
                }
            }
        }
        finished.clear();
    }
    // Joined outside the lock, so other workers can finish in the meantime.
    for (std::thread& t : done) t.join();
}

void DeskFront::Impl::Serve(int fd, const std::string& peer) {
    // The deadlines in Conn need a socket that does not block.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The TLS handshake and the request head share this one deadline.
    const auto headDeadline = Clock::now() + std::chrono::seconds(limits.headSeconds);
    Conn c{fd};
    bool ready = true;
    if (tls != nullptr) {
        c.ssl = SSL_new(tls);
        ready = c.ssl != nullptr && SSL_set_fd(c.ssl, fd) == 1 && c.Handshake(headDeadline);
    }
    if (ready) {
        // Reading and the interim answer go in as functions, so the parsing itself knows nothing
        // of sockets or TLS.
        const FrontRequest request = ReadFrontRequest(
            limits, peer, secret, headDeadline,
            [&c](char* buffer, size_t size, Clock::time_point deadline) { return c.Read(buffer, size, deadline); },
            [&c] { c.Write(std::string("HTTP/1.1 100 Continue\r\n\r\n"), 2); });
        if (request.refusal != nullptr)
            Answer(c, request.refusal, Say(HeadLanguage(request.head, language), request.why));
        else
            PassOn(c, request);
        // Only after a finished handshake: tells the client that the stream ends here and does not
        // wait for its reply.
        if (c.ssl != nullptr) SSL_shutdown(c.ssl);
    }
    if (c.ssl != nullptr) SSL_free(c.ssl);
    shutdown(fd, SHUT_WR);
    // Has to come last, as it closes the socket, whose number may then belong to another
    // connection.
    Finished(fd, peer);
}

FrontRequest ReadFrontRequest(const FrontLimits& limits, const std::string& peer, const std::string& secret,
                              FrontClock::time_point headDeadline, const FrontReader& read,
                              const std::function<void()>& sendContinue) {
    FrontRequest r;
    std::string in;
    bool headRead = false;
    auto refuse = [&](const char* status, const char* DeskMessages::*why) {
        r.refusal = status;
        r.why = why;
        // Until the head is complete, what has arrived so far is handed back, cut to the limit, so
        // that HeadLanguage can still look for the client's language in it.
        if (!headRead) r.head = in.substr(0, limits.longestHead);
        return r;
    };
    char buffer[4096];
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        if (in.size() > limits.longestHead)
            return refuse("431 Request Header Fields Too Large", &DeskMessages::headersTooLarge);
        // Leaves space for the four bytes of the blank line. With a limit of 8192 and 8190 bytes
        // held, the room is 6; after the check above it is at least 4, so the read is not asked
        // for nothing.
        const size_t room = limits.longestHead + 4 - in.size();
        const ssize_t n = read(buffer, std::min(sizeof buffer, room), headDeadline);
        // The reader returns -1 for an error and for a timeout alike; the clock tells which it
        // was.
        if (n < 0 && MillisLeft(headDeadline) == 0)
            return refuse("408 Request Timeout", &DeskMessages::headersTooSlow);
        if (n <= 0) return refuse("400 Bad Request", &DeskMessages::endedBeforeHeaders);
        in.append(buffer, static_cast<size_t>(n));
    }
    if (end > limits.longestHead)
        return refuse("431 Request Header Fields Too Large", &DeskMessages::headersTooLarge);

    size_t lineEnd = in.find("\r\n");
    r.head = in.substr(0, lineEnd + 2);
    size_t headers = 0;
    // -1 means no Content-Length yet, as 0 is a real length.
    long long length = -1;
    bool expectContinue = false;
    // The last header's line end is at end, so the walk stops at end + 2. A head without headers
    // starts there and skips the loop.
    for (size_t at = lineEnd + 2; at < end + 2; at = lineEnd + 2) {
        lineEnd = in.find("\r\n", at);
        const std::string line = in.substr(at, lineEnd - at);
        if (++headers > limits.mostHeaders) return refuse("431 Request Header Fields Too Large", &DeskMessages::tooManyHeaders);
        const size_t colon = line.find(':');
        // A line that starts with a blank would continue the one before it, an old form that is
        // refused here.
        if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t')
            return refuse("400 Bad Request", &DeskMessages::malformedHeader);
        const std::string name = Lower(line.substr(0, colon));
        const std::string value = Trimmed(line.substr(colon + 1));
        // The body is measured by Content-Length alone, so chunked requests are turned away.
        if (name == "transfer-encoding") return refuse("411 Length Required", &DeskMessages::lengthRequired);
        if (name == "content-length") {
            // A second Content-Length fails on length < 0, even if it has the same value. Twelve
            // digits fit a long long with room to spare.
            bool digits = !value.empty() && value.size() <= 12 && length < 0;
            for (char c : value) digits = digits && c >= '0' && c <= '9';
            if (!digits) return refuse("400 Bad Request", &DeskMessages::badLength);
            length = std::stoll(value);
            if (static_cast<unsigned long long>(length) > limits.longestBody)
                return refuse("413 Payload Too Large", &DeskMessages::tooLarge);
        }
        if (name == "expect") {
            if (Lower(value) != "100-continue")
                return refuse("417 Expectation Failed", &DeskMessages::onlyContinue);
            // Not copied to the new head: the front sends the 100 Continue itself.
            expectContinue = true;
            continue;
        }
        // The desk answers whole bodies: a Range of many parts would be many
        // copies of one. Hop-by-hop headers are the front's own to set.
        if (name == "range" || name == "if-range" || name == "connection" || name == "keep-alive" || name == "te" ||
            name == "upgrade" || name == Lower(kPeerHeader) || name == Lower(kFrontHeader))
            continue;
        r.head += line + "\r\n";
    }
    // The loop dropped headers the client sent under these two names, so the values here are the
    // front's. Connection: close makes the desk's server end the connection after its answer,
    // which is how PassOn knows the answer is complete.
    r.head += std::string(kPeerHeader) + ": " + peer + "\r\n" + kFrontHeader + ": " + secret +
              "\r\nConnection: close\r\n\r\n";
    headRead = true;

    // Bytes that came in behind the blank line are already the start of the body.
    r.body = in.substr(end + 4);
    const size_t want = length < 0 ? 0 : static_cast<size_t>(length);
    if (r.body.size() > want) r.body.resize(want);  // a pipelined request is not answered
    // Asked for only while part of the body is missing; a client that has sent it all need not be
    // told to go on.
    if (r.body.size() < want && expectContinue) sendContinue();
    // The body gets time of its own, counted from here and not from the start of the connection.
    const auto bodyDeadline = Clock::now() + std::chrono::seconds(limits.bodySeconds);
    while (r.body.size() < want) {
        const ssize_t n = read(buffer, std::min(sizeof buffer, want - r.body.size()), bodyDeadline);
        if (n < 0 && MillisLeft(bodyDeadline) == 0)
            return refuse("408 Request Timeout", &DeskMessages::bodyTooSlow);
        if (n <= 0) return refuse("400 Bad Request", &DeskMessages::endedBeforeBody);
        r.body.append(buffer, static_cast<size_t>(n));
    }
    return r;
}

// Works on a rebuilt head as well as on raw input that broke off anywhere, so missing spaces and
// line ends are allowed for.
DeskLanguage HeadLanguage(const std::string& head, DeskLanguage fallback) {
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    std::optional<std::string> query;
    const size_t space = requestLine.find(' ');
    const size_t targetEnd = space == std::string::npos ? space : requestLine.find(' ', space + 1);
    const std::string target =
        space == std::string::npos ? "" : requestLine.substr(space + 1, targetEnd == std::string::npos ? targetEnd : targetEnd - space - 1);
    const size_t mark = target.find('?');
    // Starts at the question mark and then moves from one & to the next. In "/calls?day=x&lang=en"
    // the first item is "day=x" and the second yields "en"; the first lang found ends the search.
    for (size_t at = mark; at != std::string::npos && !query;) {
        const size_t end = target.find('&', at + 1);
        const std::string item = target.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (item.rfind("lang=", 0) == 0) query = item.substr(5);
        at = end;
    }
    std::string cookie, accept;
    while (lineEnd != std::string::npos) {
        const size_t at = lineEnd + 2;
        lineEnd = head.find("\r\n", at);
        const std::string line = head.substr(at, lineEnd == std::string::npos ? std::string::npos : lineEnd - at);
        const size_t colon = line.find(':');
        // The blank line at the end has no colon and is passed over here.
        if (colon == std::string::npos) continue;
        const std::string name = Lower(line.substr(0, colon));
        if (name == "cookie") cookie = CookieValue(Trimmed(line.substr(colon + 1)), kLanguageCookie);
        else if (name == "accept-language") accept = Trimmed(line.substr(colon + 1));
    }
    // The same choice as RequestLanguage makes, so a refusal by the front comes in the language
    // the pages would use.
    return ChooseLanguage(query, cookie, accept, fallback);
}

void DeskFront::Impl::PassOn(const Conn& c, const FrontRequest& request) {
    const int inner = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(innerPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    if (inner >= 0) setsockopt(inner, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (inner < 0 || connect(inner, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        !WriteAll(inner, request.head + request.body, limits.writeSeconds)) {
        // Nothing of an answer has reached the client yet, so a proper 503 can still be sent. Once
        // relaying has begun, a failure can only cut the answer short.
        Answer(c, "503 Service Unavailable", Say(HeadLanguage(request.head, language), &DeskMessages::cannotAnswer));
        if (inner >= 0) close(inner);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        open.insert(inner);  // a stop wakes this reader as well
    }
    char buffer[16384];
    for (;;) {
        // The desk's own server answers in its own time; a long export is
        // still an answer under way.
        const ssize_t n = ReadBy(inner, buffer, sizeof buffer, Clock::now() + std::chrono::seconds(120));
        if (n <= 0 || !c.Write(buffer, static_cast<size_t>(n), limits.writeSeconds)) break;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Removed and closed under one lock, as in Finished, so a stop cannot hit a descriptor that
    // has been reused.
    open.erase(inner);
    close(inner);
}

}  // namespace pbxhost
