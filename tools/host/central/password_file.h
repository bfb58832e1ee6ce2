// The central database's password, read from its file under the one rule
// for files that hold a secret.
#pragma once

#include <string>

namespace pbxhost {

// The file's first line without its line end. The password is never put
// in an error.
bool ReadCentralPassword(const std::string& path, std::string& password, std::string& error);

}  // namespace pbxhost
