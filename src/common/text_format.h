// The driver's formatted texts (log lines, wire texts), as vsnprintf formats
// them at a fraction of its cost: a received report's line is a good part of
// the driver's work on it.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace pbx {

// As vsnprintf: formats into out of size bytes (at least 1), cut to fit and
// always terminated, and returns the length of the whole text, cut or not.
// The directives of the driver's texts (%s, %c and %d, with a '-' or '0' flag
// and a width, and %%) are written here; a format with any other directive is
// handed to vsnprintf whole.
int FormatTextV(char* out, size_t size, const char* format, va_list args);

int FormatText(char* out, size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

}  // namespace pbx
