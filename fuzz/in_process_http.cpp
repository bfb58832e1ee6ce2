/*
 * Runs httplib's own request handling over a stream held in memory: Answer wraps the request in
 * it, process_request reads from it and writes back to it, and the collected output is returned.
 */
#include "in_process_http.h"

#include <algorithm>

namespace {

// A connection's bytes in memory: read from the request, written to the answer.
class MemoryStream final : public httplib::Stream {
public:
    explicit MemoryStream(const std::string& request) : in_(request) {}
    bool is_readable() const override { return position_ < in_.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        // Once the request is spent n is 0, which the library takes as the peer having ended the
        // connection.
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
    // A reference, not a copy: the request must outlive the stream.
    const std::string& in_;
    size_t position_ = 0;
    std::string out_;
};

}  // namespace

std::string InProcessServer::Answer(const std::string& request) {
    MemoryStream stream(request);
    // A connection may carry several requests, as keep-alive allows.
    for (int i = 0; i < 8 && stream.is_readable(); ++i) {
        bool closed = false;
        // The first false leaves the connection open for a next request. Stopping on failure or
        // close still returns what was written so far.
        if (!process_request(stream, false, closed, [](httplib::Request&) {}) || closed) break;
    }
    return stream.written();
}
