// Where the front desk listens, and the access token that guards it.
#pragma once

#include <string>

namespace pbxhost {

struct DeskOptions {
    std::string address;    // numeric: "127.0.0.1", "::1", "0.0.0.0", ...
    int port = -1;          // -1: no front desk; 0: any free port
    std::string tokenFile;  // required for an address other than loopback
    std::string certFile, keyFile;  // both or neither: HTTPS
    bool enabled() const { return port >= 0; }
};

// "ADDR:PORT" or "[V6ADDR]:PORT"; ADDR is numeric, or localhost for 127.0.0.1.
bool ParseDeskAddress(const std::string& text, DeskOptions& options, std::string& error);

// Whether the desk answers in TLS.
inline bool Encrypted(const DeskOptions& options) { return !options.certFile.empty(); }

// 127.0.0.0/8 and ::1 (also as ::ffff:127.x.y.z).
bool IsLoopback(const std::string& address);

// Empty when the options can be used, else what is wrong with them.
std::string CheckDeskOptions(const DeskOptions& options);

// The token: the file's first line without its line end, at least 16
// characters. The text of the token is never put in a message.
bool ReadDeskToken(const std::string& path, std::string& token, std::string& error);

}  // namespace pbxhost
