/*
 * Checks the front desk's command line options and reads its access token. ParseDeskAddress fills
 * in address and port, CheckDeskOptions judges the options as a set, with IsLoopback deciding
 * whether a token file is required, and ReadDeskToken fetches the token. Failures come back as
 * text for the user, and the options and the token are changed only on success.
 */
#include "web/desk_options.h"

#include <arpa/inet.h>

#include <cstring>

#include "common/host_port.h"
#include "common/secret_file.h"

namespace pbxhost {
namespace {

constexpr size_t kShortestToken = 16;
constexpr size_t kLongestToken = 1024;

}  // namespace

bool ParseDeskAddress(const std::string& text, DeskOptions& options, std::string& error) {
    std::string host, port;
    if (!SplitHostPort(text, host, port)) {
        const bool bracketed = !text.empty() && text[0] == '[';
        error = std::string("--http: expected ") + (bracketed ? "[ADDRESS]:PORT" : "ADDRESS:PORT") + ", not '" +
                text + "'";
        return false;
    }
    const int number = PortNumber(port);
    if (number < 0) {
        error = "--http: the port must be 0 (any free one) to 65535, not '" + port + "'";
        return false;
    }
    // This must come before the numeric test, because inet_pton resolves no names and would refuse
    // it.
    if (host == "localhost") host = "127.0.0.1";
    // Sixteen bytes hold an address of either family. Only the result of the conversion matters,
    // as the text itself is stored.
    unsigned char bytes[16];
    if (inet_pton(AF_INET, host.c_str(), bytes) != 1 && inet_pton(AF_INET6, host.c_str(), bytes) != 1) {
        error = "--http: the address must be numeric (or localhost), not '" + host + "'";
        return false;
    }
    options.address = host;
    options.port = number;
    return true;
}

bool IsLoopback(const std::string& address) {
    unsigned char v4[4];
    if (inet_pton(AF_INET, address.c_str(), v4) == 1) return v4[0] == 127;
    unsigned char v6[16];
    if (inet_pton(AF_INET6, address.c_str(), v6) != 1) return false;
    static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(v6, kLoopback, 16) == 0) return true;
    return std::memcmp(v6, kMapped, 12) == 0 && v6[12] == 127;
}

std::string CheckDeskOptions(const DeskOptions& options) {
    if (!options.enabled()) {
        // Options that would have no effect without an address are refused rather than ignored.
        if (!options.tokenFile.empty()) return "--http-token-file needs --http ADDRESS:PORT";
        if (!options.certFile.empty() || !options.keyFile.empty())
            return "--http-cert and --http-key need --http ADDRESS:PORT";
        return "";
    }
    // The two results differ exactly when one file is given and the other is not.
    if (options.certFile.empty() != options.keyFile.empty()) return "--http-cert and --http-key go together";
    if (!IsLoopback(options.address) && options.tokenFile.empty()) {
        return "--http " + options.address +
               " is reachable from other machines: give --http-token-file FILE, or listen on 127.0.0.1";
    }
    return "";
}

bool ReadDeskToken(const std::string& path, std::string& token, std::string& error) {
    std::string text;
    if (!ReadSecretFile(path, "the token file", text, error, 64 * 1024)) return false;
    // Without a line break find gives npos and the whole text is the line. A file with CRLF line
    // ends leaves a \r, removed next.
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < kShortestToken || line.size() > kLongestToken) {
        error = "the token file " + path + " must hold a token of " + std::to_string(kShortestToken) + " to " +
                std::to_string(kLongestToken) + " characters on its first line";
        return false;
    }
    for (unsigned char c : line) {
        // A blank at the end of the line is an error too; it is not trimmed.
        if (c < 0x21 || c > 0x7E) {
            error = "the token in " + path + " must be printable ASCII without blanks";
            return false;
        }
    }
    token = line;
    return true;
}

}  // namespace pbxhost
