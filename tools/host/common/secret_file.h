// The one access rule for files that hold a secret (the desk's token, its
// TLS key, a database password): who may own them and who may read them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace pbxhost {

// Empty when a file of this owner and mode may hold a secret for a program
// running as `self`, else the reason and the fix (chown, chmod). Accepted:
// owned by `self` or root; nobody outside the owner and group may read it;
// nobody but the owner may change it (root:pbxlink 0640, pbxlink 0600).
// `what` names the file in the text ("the token file").
std::string SecretFileFault(const struct stat& info, uid_t self, const std::string& what, const std::string& path);

// Reads a secret file whole (at most `limit` bytes) after checking it by
// the rule above on the open file itself, so a swap between the check and
// the read finds nothing. False with `error` set otherwise; the contents
// are never put in the error.
bool ReadSecretFile(const std::string& path, const std::string& what, std::string& contents, std::string& error,
                    size_t limit = 1 << 20);

}  // namespace pbxhost
