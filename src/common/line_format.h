// Log lines formatted as vsnprintf formats them, at a fraction of its cost:
// a received report's line is a good part of the driver's work on it.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace pbx {

// Formats into out of size bytes (at least 1), cut to fit and always
// terminated. The directives of the driver's texts (%s, %c and %d, with a
// '-' or '0' flag and a width, and %%) are written here; a format with any
// other directive is handed to vsnprintf whole.
void FormatLine(char* out, size_t size, const char* format, va_list args);

}  // namespace pbx
