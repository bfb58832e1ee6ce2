# What `cmake --install` puts where: the library and its header, a CMake package
# (find_package(pbxlink) gives pbxlink::pbxlink), a pkg-config file, the
# linker's .def on Windows, the tools with their man pages, the host's systemd
# unit, the guide and the licence.
#
# Three components, one Debian package each: runtime (libpbxlink1: the
# library), dev (libpbxlink-dev: header, development link, CMake and
# pkg-config packages, the guide) and station (pbxlink-station: the tools and
# the service). What only a package installs (the settings file in /etc, the
# service's user) is EXCLUDE_FROM_ALL: a plain `cmake --install` leaves it out.
include(CMakePackageConfigHelpers)

install(TARGETS pbxlink EXPORT pbxlinkTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
if(NOT WIN32)
  # The development link libpbxlink.so beside the run-time libpbxlink.so.1.
  install(TARGETS pbxlink LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY COMPONENT dev)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/pbxlink/pbxlink.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pbxlink
        COMPONENT dev)

set(PBXLINK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pbxlink)
install(EXPORT pbxlinkTargets NAMESPACE pbxlink:: DESTINATION ${PBXLINK_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/pbxlinkConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/packaging/pbxlinkConfig.cmake
                              INSTALL_DESTINATION ${PBXLINK_CMAKE_DIR})
# Same major: the binary layouts and Run stay as they are.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/pbxlinkConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/pbxlinkConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/pbxlinkConfigVersion.cmake
        DESTINATION ${PBXLINK_CMAKE_DIR} COMPONENT dev)

# pkg-config: paths relative to the file, so `cmake --install --prefix` holds.
set(PBXLINK_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH PBXLINK_PC_TO_PREFIX /prefix/${PBXLINK_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" PBXLINK_PC_TO_PREFIX "${PBXLINK_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/pbxlink.pc.in ${PROJECT_BINARY_DIR}/packaging/pbxlink.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/pbxlink.pc DESTINATION ${PBXLINK_PC_DIR} COMPONENT dev)

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/pbxlink.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  # The licence and the guide come once for both widths, in the zip's shared part.
else()
  include(${PROJECT_SOURCE_DIR}/cmake/pbxlink_install_debian.cmake)
endif()

# The tools; each only where its branch of the tree is built. Man pages come
# from each tool's --help through help2man, where that is installed.
find_program(PBXLINK_HELP2MAN help2man)
find_program(PBXLINK_GZIP gzip)
if(NOT PBXLINK_HELP2MAN AND PBXLINK_BUILD_TOOLS AND NOT CMAKE_CROSSCOMPILING)
  message(WARNING "help2man is not installed: the packages will have no man pages of the tools "
                  "(scripts/install-deps.sh build)")
endif()
set(pbxlink-host_DESCRIPTION "the reference host of the pbxlink telephone-exchange driver")
set(pbxlink-sim_DESCRIPTION "a telephone exchange in software, for trying pbxlink hosts")
set(pbxlink-trace_DESCRIPTION "reads the traffic trace files of the pbxlink driver")
foreach(tool pbxlink-host pbxlink-sim pbxlink-trace)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT station)
    if(PBXLINK_HELP2MAN AND PBXLINK_GZIP AND NOT CMAKE_CROSSCOMPILING)
      set(page ${PROJECT_BINARY_DIR}/man/${tool}.1)
      set(sections)
      if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/man/${tool}.h2m)
        set(sections ${PROJECT_SOURCE_DIR}/packaging/man/${tool}.h2m)
      endif()
      add_custom_command(OUTPUT ${page} ${page}.gz
        COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${PBXLINK_HELP2MAN} -DGZIP=${PBXLINK_GZIP} -DPROGRAM=$<TARGET_FILE:${tool}> -DNAME=${tool}
                -DVERSION=${PROJECT_VERSION} "-DDESCRIPTION=${${tool}_DESCRIPTION}" -DOUTPUT=${page}
                -DINCLUDE=${PROJECT_SOURCE_DIR}/packaging/man/${tool}.h2m -DBUILD_LIBRARY=$<TARGET_FILE_DIR:pbxlink>/libpbxlink.so.1
                "-DINSTALLED_LIBRARY=libpbxlink.so.1 in ../${CMAKE_INSTALL_LIBDIR} from the program"
                -P ${PROJECT_SOURCE_DIR}/cmake/pbxlink_man_page.cmake
        DEPENDS ${tool} ${PROJECT_SOURCE_DIR}/cmake/pbxlink_man_page.cmake ${sections}
        COMMENT "Man page of ${tool}")
      add_custom_target(${tool}-man ALL DEPENDS ${page}.gz)
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT station)
    endif()
  endif()
endforeach()
# pbxlink-host.conf(5), from the run's option table.
if(TARGET pbxlink-host-settings-page AND PBXLINK_GZIP AND NOT CMAKE_CROSSCOMPILING)
  set(page ${PROJECT_BINARY_DIR}/man/pbxlink-host.conf.5)
  add_custom_command(OUTPUT ${page} ${page}.gz
    COMMAND pbxlink-host-settings-page ${PROJECT_VERSION} ${page}
    COMMAND ${PBXLINK_GZIP} -9 -n -f -k ${page}
    DEPENDS pbxlink-host-settings-page
    COMMENT "Man page of pbxlink-host.conf")
  add_custom_target(pbxlink-host-conf-man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT station)
endif()
if(TARGET pbxlink-host AND EXISTS ${PROJECT_SOURCE_DIR}/packaging/systemd/pbxlink-host.service)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/pbxlink-host.service
                ${PROJECT_SOURCE_DIR}/packaging/systemd/pbxlink-host@.service DESTINATION lib/systemd/system
          COMPONENT station)
endif()
