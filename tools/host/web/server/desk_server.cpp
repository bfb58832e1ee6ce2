/*
 * Serves HTTP or HTTPS with one loop thread that owns the sockets and a pool of threads that make
 * the answers. Accept and Admit turn connections into Sessions within the caps. A Session reads a
 * request through RequestReader and queues a job; an answering thread runs the handler and posts
 * the result back to the loop, which writes it and then reads the next request or closes. Session
 * state is changed on the loop, so other threads reach it through asio::post, while the job queue
 * has a mutex. UseTls and Bind come before Start.
 */
#include "web/server/desk_server.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "common/secret_file.h"

namespace pbxhost {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

// TLS 1.2 with forward secrecy and AEAD ciphers alone; TLS 1.3's own are all so.
constexpr char kTls12Ciphers[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr size_t kReadBlock = 4096;

// The text is the key of byAddress and the remote_addr a handler sees, so both forms of one IPv4
// address must give the same string, or one client would have two allowances.
std::string PeerText(const tcp::endpoint& peer) {
    const asio::ip::address a = peer.address();
    // An IPv4 client of a dual-stack socket counts as its IPv4 address.
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
    return a.to_string();
}

}  // namespace

struct Session;

// What all connections share. Each RequestReader keeps a reference to limits and each Session one
// to this object, so it has to outlive them.
struct ServerCore {
    ServerCore(ServerLimits l, DeskServer::Handler h, DeskServer::Refuser r)
        : limits(l), handler(std::move(h)), refuser(std::move(r)) {}

    ServerLimits limits;
    DeskServer::Handler handler;
    DeskServer::Refuser refuser;
    asio::io_context io{1};
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor{io};
    int port = 0;
    std::thread loop;
    bool started = false;

    // The answering threads and their queue.
    std::vector<std::thread> workers;
    std::mutex jobsMutex;
    std::condition_variable jobsReady;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;

    // On the loop's thread alone.
    std::map<std::string, std::list<std::weak_ptr<Session>>> byAddress;
    // This is what owns a Session between events; byAddress holds only weak pointers, in order of
    // arrival. Close takes a session out of both.
    std::set<std::shared_ptr<Session>> open;
    bool closing = false;

    void Accept();
    void Admit(tcp::socket socket);
    void Work();
    void Queue(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(jobsMutex);
            jobs.push_back(std::move(job));
        }
        jobsReady.notify_one();
    }
};

struct DeskServer::Impl : ServerCore {
    using ServerCore::ServerCore;
};

// One client connection: its stream, its deadline, the request being read.
// Everything here runs on the loop's thread, but for the answer's making.
struct Session : std::enable_shared_from_this<Session> {
    Session(ServerCore& s, tcp::socket socket, std::string p)
        : server(s), timer(s.io), peer(std::move(p)), started(std::chrono::steady_clock::now()) {
        if (server.tls) tls.emplace(std::move(socket), *server.tls);
        else plain.emplace(std::move(socket));
    }

    ServerCore& server;
    // One of plain and tls is set, except for a moment inside PlainToTls; Socket, ReadSome and
    // WriteAll choose by tls.
    std::optional<tcp::socket> plain;
    std::optional<ssl::stream<tcp::socket>> tls;
    asio::steady_timer timer;
    unsigned deadlineCount = 0;  // a deadline's expiry counts only for the wait it was set for
    std::string peer;
    std::chrono::steady_clock::time_point started;
    std::string in;  // read and not yet used
    std::unique_ptr<RequestReader> reader;
    bool waiting = true;  // in the handshake, idle or reading a head: may be dropped for a newcomer
    bool firstRequest = true;
    bool idle = false;  // kept alive, no byte of the next request yet
    bool headStarted = false;
    // Stays false when head and body are complete in the same Feed. It picks the wording of a
    // refusal and keeps the steps for entering the body to one run.
    bool bodyStarted = false;
    bool closed = false;
    char block[kReadBlock];

    tcp::socket& Socket() { return tls ? tls->next_layer() : *plain; }

    template <class Handler>
    void ReadSome(Handler&& h) {
        // The completion holds self, which keeps the session alive and lets callers capture a bare
        // this.
        auto self = shared_from_this();
        auto done = [self, h = std::forward<Handler>(h)](const error_code& ec, size_t n) mutable { h(ec, n); };
        if (tls) tls->async_read_some(asio::buffer(block), std::move(done));
        else plain->async_read_some(asio::buffer(block), std::move(done));
    }

    template <class Handler>
    void WriteAll(std::shared_ptr<std::string> data, Handler&& h) {
        // async_write does not copy the bytes: the completion holds data as well as self, so the
        // string lives until the write has ended.
        auto self = shared_from_this();
        auto done = [self, data, h = std::forward<Handler>(h)](const error_code& ec, size_t) mutable { h(ec); };
        if (tls) asio::async_write(*tls, asio::buffer(*data), std::move(done));
        else asio::async_write(*plain, asio::buffer(*data), std::move(done));
    }

    // Until seconds pass; then expired runs, unless another deadline came first.
    template <class Expired>
    void Deadline(int seconds, Expired expired) {
        // A new deadline cancels the old wait, but an expiry already queued on the loop still
        // arrives without an error. Its number is then behind deadlineCount: if wait 3 was
        // followed by wait 4, the handler holding 3 does nothing. NoDeadline moves the count for
        // the same reason.
        const unsigned mine = ++deadlineCount;
        timer.expires_after(std::chrono::seconds(seconds));
        auto self = shared_from_this();
        timer.async_wait([self, mine, expired](const error_code& ec) mutable {
            if (ec || mine != self->deadlineCount || self->closed) return;
            expired();
        });
    }
    void NoDeadline() {
        ++deadlineCount;
        timer.cancel();
    }

    void Start() {
        if (!tls) return NextRequest();
        Deadline(server.limits.handshakeSeconds, [this] { Close(); });
        // The first bytes, as they came, say whether this is TLS at all.
        auto self = shared_from_this();
        Socket().async_read_some(asio::buffer(block), [this, self](const error_code& ec, size_t n) {
            if (ec || n == 0) return Close();
            // 0x16 is the record type of a TLS handshake; a plain request begins with a letter,
            // such as G, 0x47.
            if (static_cast<unsigned char>(block[0]) != 0x16) return PlainToTls();
            auto bytes = std::make_shared<std::string>(block, n);
            // These bytes have already left the socket, so the handshake gets them as its first
            // input. The completion captures bytes because the buffer must last until then.
            tls->async_handshake(ssl::stream_base::server, asio::buffer(*bytes),
                                 [self, bytes](const error_code& e, size_t used) {
                                     // Bytes past the handshake would be records of the
                                     // session the handshake did not read: no client sends them.
                                     if (e || self->closed || used != bytes->size()) return self->Close();
                                     self->NextRequest();
                                 });
        });
    }

    // Plain HTTP on the HTTPS port: one plain answer that says so.
    void PlainToTls() {
        NoDeadline();
        // The socket is moved out before tls.reset destroys the stream around it; after the
        // emplace WriteAll goes to plain, so the answer leaves unencrypted.
        auto socket = std::make_shared<tcp::socket>(std::move(tls->next_layer()));
        const std::string body = server.refuser(nullptr, &DeskMessages::useHttps) + "\n";
        const std::string length = std::to_string(body.size());
        auto text = std::make_shared<std::string>(
            AnswerHead(400, {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"},
                       {"Cache-Control", "no-store"}},
                 false, false, &length) +
            body);
        tls.reset();
        plain.emplace(std::move(*socket));
        Deadline(2, [this] { Close(); });
        WriteAll(text, [this](const error_code&) { Linger(); });
    }

    void NextRequest() {
        // A fresh reader for each request. Over TLS the first call comes after the handshake, and
        // the head's deadline replaces the handshake's.
        reader = std::make_unique<RequestReader>(server.limits);
        waiting = true;
        headStarted = bodyStarted = false;
        // The first head's deadline runs from the connection's start; a
        // kept-alive one's from its first byte, after the idle time.
        idle = !firstRequest;
        if (firstRequest) Deadline(server.limits.headSeconds, [this] { TimedOut(); });
        else Deadline(server.limits.idleSeconds, [this] { Close(); });
        firstRequest = false;
        // Bytes that came along with the previous request are fed first: the client may have sent
        // all it has, and a read would then wait for nothing.
        if (!in.empty()) return Feed();
        Read();
    }

    void Read() {
        ReadSome([this](const error_code& ec, size_t n) {
            if (closed) return;
            // An end before any byte of a request is the ordinary close of a connection and gets
            // no answer.
            if (ec || n == 0) {
                // A client that ends mid-request hears why, when it still listens.
                if (headStarted) reader->Refuse(400, bodyStarted ? &DeskMessages::endedBeforeBody
                                                                 : &DeskMessages::endedBeforeHeaders);
                return headStarted ? Refused() : Close();
            }
            in.append(block, n);
            Feed();
        });
    }

    void TimedOut() {
        reader->Refuse(408, bodyStarted ? &DeskMessages::bodyTooSlow : &DeskMessages::headersTooSlow);
        Refused();
    }

    void Feed() {
        // The reader's state after this call picks the next step: refuse, answer or read on. Read
        // comes back here with each new block, and what the reader did not use stays in front of
        // it.
        const size_t used = reader->Put(in.data(), in.size());
        in.erase(0, used);
        if (!headStarted && reader->Started()) {
            headStarted = true;
            // The first byte ends the idle time and starts the head's deadline. Later bytes do not
            // renew it, so a head that trickles in still runs out of time.
            if (idle) Deadline(server.limits.headSeconds, [this] { TimedOut(); });
            idle = false;
        }
        switch (reader->state()) {
            case RequestReader::State::kRefused:
                return Refused();
            case RequestReader::State::kDone:
                return Answer();
            case RequestReader::State::kBody:
                if (!bodyStarted) {
                    bodyStarted = true;
                    waiting = false;
                    // One deadline for the whole body, not one for each read. With waiting now
                    // false, Admit no longer closes this connection in favour of a newcomer.
                    Deadline(server.limits.bodySeconds, [this] { TimedOut(); });
                    // A body that arrived whole with its head took the kDone case and gets no 100;
                    // otherwise reading goes on once the interim answer is written.
                    if (reader->WantsContinue()) {
                        auto text = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
                        return WriteAll(text, [this](const error_code& ec) {
                            if (ec) return Close();
                            Read();
                        });
                    }
                }
                return Read();
            case RequestReader::State::kHead:
                // The bytes of an unfinished head that the reader has not taken pile up in this
                // buffer; this caps them.
                if (in.size() > server.limits.longestHead) {
                    reader->Refuse(431, &DeskMessages::headersTooLarge);
                    return Refused();
                }
                return Read();
        }
    }

    void Refused() {
        const Refusal r = reader->refusal();
        bool keepAlive = false;
        // Take gives whatever was parsed so far, and the refuser sees it only if some byte of the
        // request came. keepAlive is not used: a refusal ends the connection through Linger.
        const DeskRequest head = reader->Take(keepAlive);
        const std::string body = server.refuser(headStarted ? &head : nullptr, r.why) + "\n";
        std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "text/plain; charset=utf-8"},
                                                                 {"X-Content-Type-Options", "nosniff"},
                                                                 {"Cache-Control", "no-store"}};
        const std::string length = std::to_string(body.size());
        auto text = std::make_shared<std::string>(AnswerHead(r.status, headers, tls.has_value(), false, &length) + body);
        waiting = false;
        Deadline(2, [this] { Close(); });
        WriteAll(text, [this](const error_code&) { Linger(); });
    }

    // The answer is made on one of the server's threads; what the client
    // sends meanwhile waits in the socket.
    void Answer() {
        // The handler runs without a deadline; writing its answer sets a new one.
        NoDeadline();
        waiting = false;
        bool keepAlive = false;
        auto request = std::make_shared<DeskRequest>(reader->Take(keepAlive));
        request->remote_addr = peer;
        auto self = shared_from_this();
        // The job holds self, so the session outlives a connection that is closed while the
        // handler works.
        server.Queue([self, request, keepAlive] { self->Make(*request, keepAlive); });
    }

    // On an answering thread.
    void Make(DeskRequest& request, bool keepAlive) {
        DeskResponse response;
        // An exception discards whatever the handler had filled in, and a status below 100 goes
        // out as 500.
        try {
            server.handler(request, response);
        } catch (...) {
            response = DeskResponse{};
        }
        if (response.status < 100) response.status = 500;
        const bool head = request.method == "HEAD";
        auto self = shared_from_this();
        if (!response.stream) {
            // The length is that of the full body even for a HEAD, whose answer leaves the body
            // out.
            const std::string length = std::to_string(response.body.size());
            auto text = std::make_shared<std::string>(
                AnswerHead(response.status, response.headers, tls.has_value(), keepAlive, &length) +
                (head ? std::string() : response.body));
            // Writing has to start on the loop's thread; Send checks there whether the connection
            // was closed meanwhile.
            asio::post(server.io, [self, text, keepAlive] { self->Send(text, keepAlive); });
            return;
        }
        // An HTTP/1.0 client knows no chunks: its answer ends with the connection.
        const bool chunked = request.version >= 11;
        if (!chunked) keepAlive = false;
        StreamOut sink(*this, chunked);
        if (!sink.Put(AnswerHead(response.status, response.headers, tls.has_value(), keepAlive, nullptr, chunked)))
            return;
        if (head) {
            sink.finished = true;  // a HEAD's answer has no body, not even its last chunk
        } else if (!response.stream(sink)) {
            asio::post(server.io, [self] { self->Close(); });  // a cut answer: the client must not take it as whole
            return;
        }
        // The stream may have called done itself; finished keeps the last chunk from going out
        // twice.
        if (!sink.finished) sink.done();
        asio::post(server.io, [self, keepAlive] {
            if (self->closed) return;
            if (keepAlive) self->NextRequest();
            else self->Linger();
        });
    }

    // Written from an answering thread, a piece at a time: each waits for
    // the one before to be taken by the client, within the write deadline.
    struct StreamOut : DeskSink {
        StreamOut(Session& s, bool c) : session(s), chunked(c) {}
        Session& session;
        bool chunked;
        bool finished = false;
        bool Put(std::string text) {
            // Posts the write to the loop and blocks the answering thread until it has ended; true
            // means that all of the text was written. Must not be called on the loop's thread,
            // which would then wait for itself. The deadline is set anew for each piece, so it
            // bounds a stalled client and not the length of the stream.
            auto data = std::make_shared<std::string>(std::move(text));
            auto written = std::make_shared<std::promise<bool>>();
            std::future<bool> result = written->get_future();
            auto self = session.shared_from_this();
            asio::post(session.server.io, [self, data, written] {
                if (self->closed) return written->set_value(false);
                self->Deadline(self->server.limits.writeSeconds, [self] { self->Close(); });
                self->WriteAll(data, [self, written](const error_code& ec) {
                    self->NoDeadline();
                    written->set_value(!ec && !self->closed);
                });
            });
            return result.get();
        }
        bool write(const char* data, size_t size) override {
            // An empty chunk is the mark that ends a chunked body, so an empty write must send
            // nothing.
            if (size == 0) return true;
            if (!chunked) return Put(std::string(data, size));
            char length[24];
            // The length is in hexadecimal: 26 bytes give "1a" and a line end before the data. A
            // 64-bit size needs at most 16 digits, which with line end and NUL makes 19 of the 24
            // characters.
            std::snprintf(length, sizeof length, "%zx\r\n", size);
            return Put(length + std::string(data, size) + "\r\n");
        }
        void done() override {
            if (!finished && chunked) Put("0\r\n\r\n");
            finished = true;
        }
    };

    void Send(std::shared_ptr<std::string> text, bool keepAlive) {
        if (closed) return;
        Deadline(server.limits.writeSeconds, [this] { Close(); });
        WriteAll(text, [this, keepAlive](const error_code& ec) {
            if (ec || closed) return Close();
            if (keepAlive) NextRequest();
            else Linger();
        });
    }

    // Our side is done: what the client still sends is read and dropped for
    // a moment, so that closing does not reset the answer it has not read.
    void Linger() {
        if (closed) return;
        error_code ignored;
        // Tells the client that nothing more follows. After it come at most two reads within a
        // second, on the raw socket even under TLS, since the bytes are thrown away unread.
        Socket().shutdown(tcp::socket::shutdown_send, ignored);
        Deadline(1, [this] { Close(); });
        auto self = shared_from_this();
        Socket().async_read_some(asio::buffer(block), [self](const error_code& ec, size_t) {
            if (ec) return self->Close();
            self->Socket().async_read_some(asio::buffer(self->block),
                                           [self](const error_code&, size_t) { self->Close(); });
        });
    }

    void Close() {
        // Later calls do nothing, so a deadline and a failed write may both end here. The flag is
        // set first because completions that the closing cancels still arrive and look at it.
        if (closed) return;
        closed = true;
        timer.cancel();
        error_code ignored;
        Socket().shutdown(tcp::socket::shutdown_both, ignored);
        Socket().close(ignored);
        // This may drop the last owner but the caller's. Callers hold a shared_ptr of their own,
        // which keeps the object valid to the end of the method.
        server.open.erase(shared_from_this());
        auto it = server.byAddress.find(peer);
        if (it != server.byAddress.end()) {
            it->second.remove_if([this](const std::weak_ptr<Session>& w) {
                auto s = w.lock();
                return !s || s.get() == this;
            });
            if (it->second.empty()) server.byAddress.erase(it);
        }
    }
};

// One accept is outstanding at a time, and its completion starts the next, after a failure too,
// until closing is set.
void ServerCore::Accept() {
    acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
        if (closing) return;
        if (!ec) Admit(std::move(socket));
        else if (ec == asio::error::no_descriptors) {
            // Out of descriptors: give the ones in use a moment to close.
            auto wait = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(50));
            // The handler captures the timer, which would otherwise be destroyed on return and its
            // wait cancelled.
            return wait->async_wait([this, wait](const error_code&) { Accept(); });
        }
        Accept();
    });
}

void ServerCore::Admit(tcp::socket socket) {
    error_code ec;
    const tcp::endpoint from = socket.remote_endpoint(ec);
    if (ec) return;
    socket.set_option(tcp::no_delay(true), ec);
    const std::string peer = PeerText(from);
    auto& mine = byAddress[peer];
    // With perAddress at 4 and four open, one of them idle: the idle one closes, the count falls
    // to 3 and the newcomer is taken. If all four are being answered none gives way, and the
    // newcomer is refused. The list is in order of arrival, so the first match is the oldest.
    if (static_cast<int>(mine.size()) >= limits.perAddress) {
        // The address's oldest connection still waiting to send a head goes:
        // the newcomer may be the clerk behind the same NAT.
        std::shared_ptr<Session> oldest;
        for (auto& w : mine) {
            auto s = w.lock();
            if (s && s->waiting && !s->closed) {
                oldest = s;
                break;
            }
        }
        if (oldest) oldest->Close();
    }
    // Close may have erased this address's entry and left mine dangling, so from here on the list
    // is looked up again.
    const char* DeskMessages::*refusal = nullptr;
    if (static_cast<int>(byAddress[peer].size()) >= limits.perAddress) refusal = &DeskMessages::tooManyConnections;
    else if (static_cast<int>(open.size()) >= limits.connections) refusal = &DeskMessages::busy;
    if (refusal != nullptr) {
        // The lookups above create an entry; left empty, one would stay behind for each refused
        // address.
        if (byAddress[peer].empty()) byAddress.erase(peer);
        // In TLS no answer: a handshake is what the refusal saves.
        if (!tls) {
            const std::string body = refuser(nullptr, refusal) + "\n";
            const std::string length = std::to_string(body.size());
            const std::string text =
                AnswerHead(503, {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}}, false, false,
                     &length) +
                body;
            // This runs on the loop's thread and must not wait for a slow client: one non-blocking
            // write, and what does not fit is dropped.
            socket.non_blocking(true, ec);
            socket.write_some(asio::buffer(text), ec);
        }
        socket.close(ec);
        return;
    }
    auto session = std::make_shared<Session>(*this, std::move(socket), peer);
    byAddress[peer].push_back(session);
    open.insert(session);
    session->Start();
}

void ServerCore::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(jobsMutex);
            jobsReady.wait(lock, [this] { return stopping || !jobs.empty(); });
            // Waking to an empty queue means stopping. Jobs still queued when stopping is set are
            // run first.
            if (jobs.empty()) return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        // Run without the lock, so other threads can take jobs while this one is in a handler.
        job();
    }
}

DeskServer::DeskServer(ServerLimits limits, Handler handler, Refuser refuser)
    : impl_(std::make_unique<Impl>(limits, std::move(handler), std::move(refuser))) {}

DeskServer::~DeskServer() { Stop(); }

// Builds the context aside and moves it into impl_ only at the end: on false the server is as it
// was and error says why. Call it before Start, since each Session looks at tls when it is made,
// without a lock.
bool DeskServer::UseTls(const std::string& certFile, const std::string& keyFile, std::string& error) {
    ssl::context context(ssl::context::tls_server);
    SSL_CTX* ctx = context.native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_set_cipher_list(ctx, kTls12Ciphers) != 1) {
        error = "cannot set up TLS";
        return false;
    }
    error_code ec;
    context.use_certificate_chain_file(certFile, ec);
    if (ec) {
        error = "cannot read the certificate " + certFile + " (" + ec.message() + ")";
        return false;
    }
    std::string pem;
    if (!ReadSecretFile(keyFile, "the private key", pem, error)) return false;
    context.use_private_key(asio::buffer(pem), ssl::context::pem, ec);
    // Wiped before ec is looked at, so on both outcomes. Unlike a plain memset of a string about
    // to die, OPENSSL_cleanse is not optimised away.
    OPENSSL_cleanse(&pem[0], pem.size());
    if (ec) {
        error = "cannot read the private key " + keyFile + " (" + ec.message() + ")";
        return false;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        error = "the key " + keyFile + " is not the certificate's";
        return false;
    }
    impl_->tls.emplace(std::move(context));
    return true;
}

bool DeskServer::Bind(const std::string& address, int port, std::string& error) {
    Impl& d = *impl_;
    error_code ec;
    // make_address parses and does not resolve, so a host name such as localhost fails here.
    const asio::ip::address where = asio::ip::make_address(address, ec);
    if (ec) {
        error = "not a numeric address: " + address;
        return false;
    }
    const tcp::endpoint endpoint(where, static_cast<unsigned short>(port));
    d.acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if those before it succeeded, so ec keeps the first failure for the
    // check below.
    if (!ec) d.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) d.acceptor.bind(endpoint, ec);
    if (!ec) d.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + address + " port " + std::to_string(port) +
                " (in use, or not an address of this machine)";
        error_code ignored;
        // Closed so that Bind can be tried again: open fails on an acceptor that is already open.
        d.acceptor.close(ignored);
        return false;
    }
    // Read back from the socket: with port 0 the system picks one, and port() then gives the real
    // number.
    d.port = d.acceptor.local_endpoint(ec).port();
    return true;
}

int DeskServer::port() const { return impl_->port; }

void DeskServer::Start() {
    Impl& d = *impl_;
    // Every connection holds a descriptor: as many as the caps allow, if the
    // system lets us.
    rlimit files{};
    // The 256 leave room for descriptors other than client connections. With connections at 1000,
    // wanted is 1256; if the hard limit is 1024, the cap becomes 1024 - 256 = 768. It is not
    // lowered below 16.
    const rlim_t wanted = static_cast<rlim_t>(d.limits.connections) + 256;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < wanted) {
        files.rlim_cur = std::min(wanted, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur < wanted) d.limits.connections = std::max<int>(16, static_cast<int>(files.rlim_cur) - 256);
    }
    d.started = true;
    // Comes before the loop's thread starts: the pending accept gives run() work, and with none it
    // would return at once.
    d.Accept();
    for (int i = 0; i < std::max(1, d.limits.workers); ++i) d.workers.emplace_back([&d] { d.Work(); });
    d.loop = std::thread([&d] { d.io.run(); });
}

void DeskServer::Stop() {
    Impl& d = *impl_;
    // A second call, or one without Start, returns here, so the destructor can call Stop after the
    // owner has.
    if (!d.started) return;
    d.started = false;
    // The loop still runs while the answering threads finish: an answer
    // being written hears that its connection is gone.
    std::promise<void> closed;
    asio::post(d.io, [&d, &closed] {
        d.closing = true;
        error_code ignored;
        d.acceptor.close(ignored);
        // A copy, because Close erases the session from d.open while this loop goes over it.
        const auto open = d.open;
        for (const auto& s : open) s->Close();
        closed.set_value();
    });
    closed.get_future().wait();
    {
        // Without the lock, a worker that has just found the queue empty but is not yet asleep
        // could miss the notification and sleep on, and the join below would wait for it.
        std::lock_guard<std::mutex> lock(d.jobsMutex);
        d.stopping = true;
    }
    d.jobsReady.notify_all();
    for (std::thread& t : d.workers) t.join();
    d.workers.clear();
    d.io.stop();
    d.loop.join();
}

}  // namespace pbxhost
