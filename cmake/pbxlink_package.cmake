# CPack: on Linux three Debian packages (the library; its development files
# and the guide; the station: tools and service); on 64-bit Windows the
# vendor's zip (pbxlink_windows_kit.cmake).
set(CPACK_PACKAGE_NAME pbxlink)
set(CPACK_PACKAGE_VENDOR "pbxlink developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # On Linux each package has its own synopsis: a common one here would be
  # put before each package's own.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Telephone-exchange link driver for hotel management software")
  set(CPACK_PACKAGE_DESCRIPTION
      "A host application loads the library, fills a DriverHost record with its settings and callbacks and calls Run; the driver speaks the exchange's polled, framed protocol over the host's byte link. With the reference host pbxlink-host and the exchange simulator pbxlink-sim.")
  include(${CMAKE_CURRENT_LIST_DIR}/pbxlink_windows_kit.cmake)
else()
  # Three packages as Debian splits a library: libpbxlink1, libpbxlink-dev
  # and pbxlink-station, one a component (cmake/pbxlink_install.cmake).
  set(PBXLINK_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
  set(PBXLINK_DEB_MAINTAINER "pbxlink developers <pbxlink@example.org>" CACHE STRING
      "Maintainer of the Debian packages, as 'Name <address>'")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime dev)
  if(TARGET pbxlink-host)
    list(APPEND CPACK_COMPONENTS_ALL station)
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PBXLINK_DEB_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The shlibs file: a package built against libpbxlink.so.1 depends on this one.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(pbxlink_same_version "libpbxlink1 (= ${PROJECT_VERSION})")
  # The linux-i386 build (-m32 on an amd64 machine) packs for i386, not for the machine.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_LIBRARY_ARCHITECTURE MATCHES "^i386")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  endif()

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libpbxlink1)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # Named but not there: CPack then writes no maintainer scripts of its own
  # that call ldconfig; the trigger has the cache brought up to date.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PBXLINK_DEBIAN_DIR}/libpbxlink1/triggers
      ${PROJECT_BINARY_DIR}/packaging/none/postinst ${PROJECT_BINARY_DIR}/packaging/none/postrm)
  # Each description: its synopsis, then lines that CPack indents by one
  # space, as Policy 5.6.13 has them.
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "telephone-exchange link driver for hotel software
A host application loads the library, fills a DriverHost record with its
settings and callbacks and calls Run; the driver speaks the exchange's
polled, framed protocol over the host's byte link and hands call records
and wake-up reports to the host.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libpbxlink-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${pbxlink_same_version}")
  set(CPACK_DEBIAN_DEV_DESCRIPTION "telephone-exchange link driver for hotel software (development files)
The header pbxlink/pbxlink.h, the development link, the pkg-config file and
the CMake package (find_package(pbxlink)) of libpbxlink1, with the guide
for host vendors and the example hosts in C, Pascal and C#.")

  set(CPACK_DEBIAN_STATION_PACKAGE_NAME pbxlink-station)
  set(CPACK_DEBIAN_STATION_PACKAGE_SECTION comm)
  # The host loads the library by path, so the shared library check cannot see it.
  set(CPACK_DEBIAN_STATION_PACKAGE_DEPENDS "${pbxlink_same_version}")
  set(CPACK_DEBIAN_STATION_PACKAGE_CONTROL_EXTRA
      ${PBXLINK_DEBIAN_DIR}/pbxlink-station/conffiles ${PBXLINK_DEBIAN_DIR}/pbxlink-station/postinst
      ${PBXLINK_DEBIAN_DIR}/pbxlink-station/prerm ${PBXLINK_DEBIAN_DIR}/pbxlink-station/postrm)
  set(CPACK_DEBIAN_STATION_DESCRIPTION "hotel telephone-exchange station on the pbxlink driver
pbxlink-host, the reference host, runs as a service: it links the driver to
the exchange (serial port, TCP serial server or a built-in simulator),
stores call records and wake-up reports in SQLite, charges calls and serves
a front desk in the browser. With the exchange simulator pbxlink-sim and
the trace file reader pbxlink-trace.")
endif()
include(CPack)
