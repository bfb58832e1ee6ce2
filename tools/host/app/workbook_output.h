// export --xlsx and bill --xlsx: the calls as a workbook, into a file of
// guests' numbers (guest_file: 0640 at most) or into a pipe.
#pragma once

#include <string>

#include "station/csv_export.h"
#include "web/texts/desk_language.h"

namespace pbxhost {

// 0 written, 1 the database or the file failed. output empty: standard output.
int WriteWorkbookOutput(const char* command, const std::string& database, const ExportFilter& filter,
                        DeskLanguage language, const std::string& output);

}  // namespace pbxhost
