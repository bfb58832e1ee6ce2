// A script of report bodies: a text file, one body a line, sent in order.
// Empty lines and lines starting with '#' are skipped; a trailing CR is
// dropped; "\xHH" stands for any byte and "\\" for a backslash, so control
// bytes and blanks at the end of a line can be written.
#pragma once

#include <string>
#include <vector>

namespace pbxsim {

// One line to a body; false with a reason for a bad escape.
bool ParseScriptLine(const std::string& line, std::string& body, std::string& error);

// Appends the file's bodies; false with a reason (and the line number).
bool ReadScript(const std::string& path, std::vector<std::string>& bodies, std::string& error);

}  // namespace pbxsim
