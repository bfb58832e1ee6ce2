// export --xlsx and bill --xlsx: the calls as a workbook, into a file of
// the owner and group (0640, as the station's other files of guests'
// numbers) or into a pipe.
#pragma once

#include <string>

#include "station/csv_export.h"
#include "web/desk_language.h"

namespace pbxhost {

// 0 written, 1 the database or the file failed. output empty: standard output.
int WriteWorkbookOutput(const char* command, const std::string& database, const ExportFilter& filter,
                        DeskLanguage language, const std::string& output);

}  // namespace pbxhost
