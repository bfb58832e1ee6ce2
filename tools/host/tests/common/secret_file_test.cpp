// The one rule for secret files: who may own them, who may read them, and
// that the refusal says how to mend it.
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/secret_file.h"
#include "support/host_test_support.h"

namespace pbxhost {
namespace {

using testing::ScratchDir;
using testing::WriteFile;

constexpr uid_t kService = 1234;  // the service's user
constexpr uid_t kStranger = 4321;

TEST(SecretFile, OwnersAndModes) {
    struct Case {
        uid_t owner;
        mode_t mode;
        const char* fault;  // null: accepted
    } cases[] = {
        {0, 0640, nullptr},           // root:pbxlink 0640, the packaged recipe
        {kService, 0600, nullptr},    // the service's own
        {kService, 0640, nullptr},    // its group may read it
        {0, 0400, nullptr},
        {0, 0644, "chmod 640"},       // anyone may read it
        {kService, 0644, "chmod 600"},
        {kService, 0604, "chmod 600"},
        {0, 0660, "changed"},          // the group could change it
        {kService, 0602, "changed"},   // others could change it
        {kStranger, 0600, "chown"},    // another user could change it at will
        {kStranger, 0640, "chown root"},
    };
    for (const Case& c : cases) {
        struct stat info {};
        info.st_mode = S_IFREG | c.mode;
        info.st_uid = c.owner;
        const std::string fault = SecretFileFault(info, kService, "the token file", "/etc/t");
        if (c.fault == nullptr) {
            EXPECT_EQ(fault, "") << c.owner << " " << std::oct << c.mode;
        } else {
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
            EXPECT_NE(fault.find("the token file /etc/t"), std::string::npos) << fault;
        }
    }
    struct stat folder {};
    folder.st_mode = S_IFDIR | 0700;
    EXPECT_NE(SecretFileFault(folder, kService, "the key", "/etc").find("not a plain file"), std::string::npos);
}

// The real file: the check is made on what was opened, and the text of the
// secret never shows in a refusal.
TEST(SecretFile, ReadsOnlyAFileThatPassesTheRule) {
    ScratchDir dir;
    const std::string path = dir.Path("secret");
    WriteFile(path, "sesame-0123456789\n");
    chmod(path.c_str(), 0600);
    std::string contents, error;
    ASSERT_TRUE(ReadSecretFile(path, "the token file", contents, error)) << error;
    EXPECT_EQ(contents, "sesame-0123456789\n");

    chmod(path.c_str(), 0644);
    EXPECT_FALSE(ReadSecretFile(path, "the token file", contents, error));
    EXPECT_NE(error.find("chmod"), std::string::npos) << error;
    EXPECT_EQ(error.find("sesame"), std::string::npos) << error;

    if (geteuid() == 0) {  // only root can give a file away
        chmod(path.c_str(), 0600);
        ASSERT_EQ(chown(path.c_str(), kStranger, static_cast<gid_t>(-1)), 0);
        EXPECT_FALSE(ReadSecretFile(path, "the token file", contents, error));
        EXPECT_NE(error.find("chown"), std::string::npos) << error;
    }
    WriteFile(dir.Path("long"), std::string(100, 'x'));
    chmod(dir.Path("long").c_str(), 0600);
    EXPECT_FALSE(ReadSecretFile(dir.Path("long"), "the key", contents, error, 64));
    EXPECT_FALSE(ReadSecretFile(dir.Path("missing"), "the key", contents, error));
    EXPECT_NE(error.find("cannot read the key"), std::string::npos) << error;
}

}  // namespace
}  // namespace pbxhost
