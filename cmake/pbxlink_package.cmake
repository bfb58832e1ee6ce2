# CPack: on Linux a Debian package (library, header, CMake and pkg-config
# packages, tools, man pages, guide); on 64-bit Windows a zip of both DLLs,
# each under a folder of its own (x86/, x64/) laid out as an install prefix.
set(CPACK_PACKAGE_NAME pbxlink)
set(CPACK_PACKAGE_VENDOR "pbxlink developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Telephone-exchange link driver for hotel management software")
set(CPACK_PACKAGE_DESCRIPTION
    "A host application loads the library, fills a DriverHost record with its settings and callbacks and calls Run; the driver speaks the exchange's polled, framed protocol over the host's byte link. With the reference host pbxlink-host and the exchange simulator pbxlink-sim.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME pbxlink-${PROJECT_VERSION}-windows)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    # The 32-bit DLL comes from the windows-i686 build tree beside this one.
    set(PBXLINK_PACKAGE_I686_DIR ${PROJECT_BINARY_DIR}/../windows-i686 CACHE PATH
        "Build tree of the 32-bit DLL for the Windows zip")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${PBXLINK_PACKAGE_I686_DIR};pbxlink;ALL;/x86"
                                     "${PROJECT_BINARY_DIR};pbxlink;ALL;/x64")
  else()
    set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};pbxlink;ALL;/x86")
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "pbxlink developers")
  set(CPACK_DEBIAN_PACKAGE_SECTION comm)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
endif()
include(CPack)
