# The header's version macros must say what project(VERSION) says: hosts read
# the one, the DLLs' version resource and the .so's file name the other.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/pbxlink/pbxlink.h pbxlink_version_lines
     REGEX "^#define PBXLINK_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
set(pbxlink_header_version "")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "#define PBXLINK_VERSION_${part} ([0-9]+)" found "${pbxlink_version_lines}")
  if(NOT found OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION_${part})
    message(FATAL_ERROR "include/pbxlink/pbxlink.h: PBXLINK_VERSION_${part} is not ${PROJECT_VERSION_${part}}")
  endif()
endforeach()
string(REGEX MATCH "#define PBXLINK_VERSION_STRING \"([^\"]*)\"" found "${pbxlink_version_lines}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/pbxlink/pbxlink.h: PBXLINK_VERSION_STRING is not \"${PROJECT_VERSION}\"")
endif()
