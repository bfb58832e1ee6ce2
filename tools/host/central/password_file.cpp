#include "central/password_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace pbxhost {

bool ReadCentralPassword(const std::string& path, std::string& password, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the central password file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = "the central password file " + path + " can be read or changed by other users (mode " + mode +
                "): make it the service user's alone with chmod 600 " + path;
        return false;
    }
    std::string line;
    std::getline(in, line, '\n');
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
        error = "the central password file " + path + " holds no password on its first line";
        return false;
    }
    password = line;
    return true;
}

}  // namespace pbxhost
