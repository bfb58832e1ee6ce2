# Debian's hardening for every build that is not for debugging, the flags
# dpkg-buildflags gives with hardening=+all, on Linux (GCC): fortified libc
# calls, stack protector and clash protection, control-flow protection, a
# read-only relocation table bound at start. Sanitizer and fuzz builds keep
# their own instrumentation. PBXLINK_HARDENING=OFF builds without them, to
# measure what they cost.
option(PBXLINK_HARDENING "Debian's hardening flags in builds that are not Debug" ON)
if(PBXLINK_HARDENING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT PBXLINK_FUZZ)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection
                      -fcf-protection -Wformat -Werror=format-security)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
