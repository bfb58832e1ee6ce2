/*
 * Judges by owner and mode whether a file may hold a secret, and reads an accepted one whole.
 * ReadSecretFile opens the path once and takes both the attributes and the bytes from that
 * descriptor. SecretFileFault's empty string means accepted, so its result serves directly as the
 * reader's error text.
 */
#include "common/secret_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pbxhost {
namespace {

// getpwuid may reuse its storage on the next call, so the name is returned as a copy; a uid
// without an account entry is shown as its number.
std::string UserName(uid_t uid) {
    if (const passwd* entry = getpwuid(uid)) return entry->pw_name;
    return "uid " + std::to_string(uid);
}

std::string ModeText(mode_t mode) {
    char text[8];
    // The mask drops the file type bits: 0100640 prints as "0640".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::string SecretFileFault(const struct stat& info, uid_t self, const std::string& what, const std::string& path) {
    if (!S_ISREG(info.st_mode)) return what + " " + path + " is not a plain file";
    const std::string owner = UserName(info.st_uid);
    if (info.st_uid != self && info.st_uid != 0) {
        return what + " " + path + " belongs to " + owner + ", who could change it: give it to this program's user (" +
               UserName(self) + ") with chown " + UserName(self) + " " + path + ", or to root with chown root:" +
               UserName(self) + " " + path + " and chmod 640 " + path;
    }
    // Group members may read it (root:pbxlink 0640 lets the service read a
    // file it cannot change); nobody but the owner may change it, and
    // nobody outside the group may read it.
    const mode_t loose = info.st_mode & (S_IWGRP | S_IRWXO);
    // Mode 0640 leaves 0 here and passes; 0644 leaves 0004 (read), 0660 leaves 0020 (changed).
    if (loose != 0) {
        // A root-owned file needs its group read bit, or a program that is not root could not open
        // it.
        const std::string fix = info.st_uid == 0 && info.st_uid != self ? "640" : "600";
        return what + " " + path + " can be " + ((info.st_mode & (S_IWGRP | S_IWOTH)) ? "changed" : "read") +
               " by users other than its owner (" + owner + ") and group (mode " + ModeText(info.st_mode) +
               "): chmod " + fix + " " + path;
    }
    return "";
}

bool ReadSecretFile(const std::string& path, const std::string& what, std::string& contents, std::string& error,
                    size_t limit) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot read " + what + " " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        error = "cannot read " + what + " " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    error = SecretFileFault(info, geteuid(), what, path);
    if (!error.empty()) {
        close(fd);
        return false;
    }
    std::string text;
    char block[4096];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + what + " " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(block, static_cast<size_t>(got));
        // Tested after each block: exactly limit bytes pass, and text never exceeds the limit by
        // more than one block.
        if (text.size() > limit) {
            error = what + " " + path + " is longer than " + std::to_string(limit) + " bytes";
            close(fd);
            return false;
        }
    }
    close(fd);
    // Reached only after a complete read, so contents keeps its old value on every failure.
    contents.swap(text);
    return true;
}

}  // namespace pbxhost
