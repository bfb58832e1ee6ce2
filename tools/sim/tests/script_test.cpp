/*
 * Checks how script text becomes message bodies, first through a whole file and then through a
 * single line with a broken escape.
 */
#include "script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace pbxsim;

namespace {

TEST(Script, LinesBecomeBodiesWithEscapes) {
    const std::string path = ::testing::TempDir() + "sim_script_test.txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << "# a comment\n"
            << "43" << std::string(22, '0') << "\r\n"
            << "\n"
            << "00 a\\x02b\\\\c\\x20\n";
    }
    std::vector<std::string> bodies;
    std::string error;
    ASSERT_TRUE(ReadScript(path, bodies, error)) << error;
    // Four lines give two bodies, as the comment and the empty line are dropped.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], "43" + std::string(22, '0'));
    EXPECT_EQ(bodies[1], std::string("00 a\x02" "b\\c "));
    std::remove(path.c_str());
}

TEST(Script, BadEscapeAndMissingFileAreErrors) {
    std::string body, error;
    EXPECT_FALSE(ParseScriptLine("ab\\x4", body, error));
    // Columns count from 1 and point at the backslash: in ab\x4 it is the third character.
    EXPECT_NE(error.find("column 3"), std::string::npos) << error;
    std::vector<std::string> bodies;
    EXPECT_FALSE(ReadScript("/nonexistent/script.txt", bodies, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
