/*
 * Takes the first line of a secret file as the password; the caller's password is written only
 * when that line is not empty, and error says so when it is.
 */
#include "central/password_file.h"

#include "common/secret_file.h"

namespace pbxhost {

bool ReadCentralPassword(const std::string& path, std::string& password, std::string& error) {
    std::string contents;
    if (!ReadSecretFile(path, "the central password file", contents, error, 4096)) return false;
    std::string line = contents.substr(0, contents.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
        error = "the central password file " + path + " holds no password on its first line";
        return false;
    }
    password = line;
    return true;
}

}  // namespace pbxhost
