# What `cmake --install` puts where: the library and its header, a CMake package
# (find_package(pbxlink) gives pbxlink::pbxlink), a pkg-config file, the
# linker's .def on Windows, the tools with their man pages, the host's systemd
# unit, the guide and the licence.
include(CMakePackageConfigHelpers)

install(TARGETS pbxlink EXPORT pbxlinkTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(NOT WIN32)
  # The development link libpbxlink.so beside the run-time libpbxlink.so.1.
  install(TARGETS pbxlink LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/pbxlink/pbxlink.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pbxlink)

set(PBXLINK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pbxlink)
install(EXPORT pbxlinkTargets NAMESPACE pbxlink:: DESTINATION ${PBXLINK_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/pbxlinkConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/packaging/pbxlinkConfig.cmake
                              INSTALL_DESTINATION ${PBXLINK_CMAKE_DIR})
# Same major: the binary layouts and Run stay as they are.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/pbxlinkConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/pbxlinkConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/pbxlinkConfigVersion.cmake
        DESTINATION ${PBXLINK_CMAKE_DIR})

# pkg-config: paths relative to the file, so `cmake --install --prefix` holds.
set(PBXLINK_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH PBXLINK_PC_TO_PREFIX /prefix/${PBXLINK_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" PBXLINK_PC_TO_PREFIX "${PBXLINK_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/pbxlink.pc.in ${PROJECT_BINARY_DIR}/packaging/pbxlink.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/pbxlink.pc DESTINATION ${PBXLINK_PC_DIR})

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/pbxlink.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# On Windows they come once for both widths, in the zip's shared part.
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/integrating.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The tools; each only where its branch of the tree is built. Man pages come
# from each tool's --help through help2man, where that is installed.
find_program(PBXLINK_HELP2MAN help2man)
set(pbxlink-host_DESCRIPTION "the reference host of the pbxlink telephone-exchange driver")
set(pbxlink-sim_DESCRIPTION "a telephone exchange in software, for trying pbxlink hosts")
set(pbxlink-trace_DESCRIPTION "reads the traffic trace files of the pbxlink driver")
foreach(tool pbxlink-host pbxlink-sim pbxlink-trace)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(PBXLINK_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
      set(page ${PROJECT_BINARY_DIR}/man/${tool}.1)
      add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${PBXLINK_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${tool}> -DNAME=${tool}
                -DVERSION=${PROJECT_VERSION} "-DDESCRIPTION=${${tool}_DESCRIPTION}" -DOUTPUT=${page} -DBUILD_LIBRARY=$<TARGET_FILE_DIR:pbxlink>/libpbxlink.so.1
                "-DINSTALLED_LIBRARY=libpbxlink.so.1 in ../${CMAKE_INSTALL_LIBDIR} from the program"
                -P ${PROJECT_SOURCE_DIR}/cmake/pbxlink_man_page.cmake
        DEPENDS ${tool} ${PROJECT_SOURCE_DIR}/cmake/pbxlink_man_page.cmake
        COMMENT "Man page of ${tool}")
      add_custom_target(${tool}-man ALL DEPENDS ${page})
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
endforeach()
if(TARGET pbxlink-host AND EXISTS ${PROJECT_SOURCE_DIR}/packaging/systemd/pbxlink-host.service)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/pbxlink-host.service DESTINATION lib/systemd/system)
endif()
