# The Windows zip, complete for a vendor: x86/ and x64/, each an install
# prefix of its DLL (bin/ with pbxlink-sim.exe, lib/ with the import library,
# the .def and the CMake package, include/), and beside them what both share:
# the README.txt that says what is where and how to build from it, the
# licence, docs/ with the guide, examples/ with the Pascal unit, the C#
# declarations and the example hosts, and the simulator's README. The
# shared part keeps the source tree's layout, so that the guide's relative
# links resolve inside the zip; it is the component "kit", left out of a
# plain install of one width. Documents of what runs on Linux only (the
# reference host, the trace reader, the station's figures and pictures)
# stay out.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .
        COMPONENT kit EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/docs/integrating.md DESTINATION docs COMPONENT kit EXCLUDE_FROM_ALL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples COMPONENT kit EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/tools/sim/README.md DESTINATION tools/sim COMPONENT kit EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME pbxlink-${PROJECT_VERSION}-windows)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # The 32-bit DLL comes from the windows-i686 build tree beside this one.
  set(PBXLINK_PACKAGE_I686_DIR ${PROJECT_BINARY_DIR}/../windows-i686 CACHE PATH
      "Build tree of the 32-bit DLL for the Windows zip")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PBXLINK_PACKAGE_I686_DIR};pbxlink;ALL;/x86"
                                   "${PROJECT_BINARY_DIR};pbxlink;ALL;/x64"
                                   "${PROJECT_BINARY_DIR};pbxlink;kit;/")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};pbxlink;ALL;/x86"
                                   "${PROJECT_BINARY_DIR};pbxlink;kit;/")
endif()
