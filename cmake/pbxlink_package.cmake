# CPack: on Linux a Debian package (library, header, CMake and pkg-config
# packages, tools, man pages, guide); on 64-bit Windows the vendor's zip
# (pbxlink_windows_kit.cmake).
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
  include(${CMAKE_CURRENT_LIST_DIR}/pbxlink_windows_kit.cmake)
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
