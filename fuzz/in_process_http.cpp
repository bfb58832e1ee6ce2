/*
 * Turns the bytes a client sent into the bytes it would get back. Each round of the loop gives a
 * fresh reader the input, hands the finished request to the desk and appends head and body to one
 * string. Bytes a reader leaves unconsumed stay in a shared buffer and begin the next request.
 * Serve must come before Answer, which uses the service pointer unchecked.
 */
#include "in_process_http.h"

#include <algorithm>
#include <cstdio>

using namespace pbxhost;

namespace {

class StringSink final : public DeskSink {
public:
    StringSink(std::string& out, bool chunked) : out_(out), chunked_(chunked) {}
    bool write(const char* data, size_t size) override {
        if (!chunked_) return out_.append(data, size), true;
        char length[24];
        // The chunk's size goes out in hex: 26 bytes are announced as "1a". An empty write is
        // dropped, since a chunk of size 0 would end the body early.
        std::snprintf(length, sizeof length, "%zx\r\n", size);
        if (size > 0) out_ += length + std::string(data, size) + "\r\n";
        return true;
    }
    void done() override {
        if (chunked_) out_ += "0\r\n\r\n";
    }

private:
    std::string& out_;
    bool chunked_;
};

}  // namespace

std::string InProcessServer::Answer(const std::string& request, size_t piece, const Seen& seen) {
    std::string out, in;
    size_t position = 0;
    mostHeld_ = 0;
    // At most eight requests are answered per call; bytes after them get no answer.
    for (int i = 0; i < 8; ++i) {
        RequestReader reader(limits_);
        while (reader.state() == RequestReader::State::kHead || reader.state() == RequestReader::State::kBody) {
            if (position == request.size() && in.empty()) break;
            const size_t n = std::min(piece, request.size() - position);
            in.append(request, position, n);
            position += n;
            // Measured before the reader consumes anything, so the piece just added counts.
            mostHeld_ = std::max(mostHeld_, in.size());
            const size_t used = reader.Put(in.data(), in.size());
            in.erase(0, used);
            if (reader.state() == RequestReader::State::kHead && in.size() > limits_.longestHead)
                reader.Refuse(431, &DeskMessages::headersTooLarge);
            if (n == 0 && used == 0) break;  // the connection ended
            if (reader.WantsContinue()) out += "HTTP/1.1 100 Continue\r\n\r\n";
        }
        // Input that ends between requests is a normal close; one cut inside a request gets a 400
        // below.
        if (reader.state() == RequestReader::State::kHead && !reader.Started()) break;
        if (reader.state() == RequestReader::State::kHead || reader.state() == RequestReader::State::kBody)
            reader.Refuse(400, reader.state() == RequestReader::State::kBody ? &DeskMessages::endedBeforeBody
                                                                             : &DeskMessages::endedBeforeHeaders);
        bool keepAlive = false;
        DeskRequest req = reader.Take(keepAlive);
        if (reader.state() == RequestReader::State::kRefused) {
            const std::string body = MessageText(service_->Language(&req), reader.refusal().why) + "\n";
            const std::string length = std::to_string(body.size());
            out += AnswerHead(reader.refusal().status, {{"Content-Type", "text/plain; charset=utf-8"}}, false, false,
                              &length) +
                   body;
            break;
        }
        req.remote_addr = "127.0.0.1";
        if (seen) seen(req);
        DeskResponse res;
        service_->Answer(req, res);
        const bool head = req.method == "HEAD";
        if (!res.stream) {
            // HEAD announces the length of the body it leaves out.
            const std::string length = std::to_string(res.body.size());
            out += AnswerHead(res.status, res.headers, false, keepAlive, &length) + (head ? "" : res.body);
        } else {
            const bool chunked = req.version >= 11;
            // Without chunks or a length, only the connection's end marks where the body stops.
            if (!chunked) keepAlive = false;
            out += AnswerHead(res.status, res.headers, false, keepAlive, nullptr, chunked);
            StringSink sink(out, chunked);
            if (!head) {
                // A failed stream gets no closing chunk, so its body stays visibly incomplete.
                if (!res.stream(sink)) break;
                sink.done();
            }
        }
        if (!keepAlive) break;
    }
    return out;
}
