# Installs the build tree into an empty prefix, checks what landed where, then
# builds and runs a host linked to it through find_package and through
# pkg-config.
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected include/pbxlink/pbxlink.h ${LIBDIR}/libpbxlink.so ${LIBDIR}/libpbxlink.so.1
    ${LIBDIR}/libpbxlink.so.${VERSION} ${LIBDIR}/cmake/pbxlink/pbxlinkConfig.cmake
    ${LIBDIR}/cmake/pbxlink/pbxlinkConfigVersion.cmake ${LIBDIR}/pkgconfig/pbxlink.pc
    share/doc/libpbxlink-dev/copyright share/doc/libpbxlink-dev/docs/integrating.md
    share/doc/libpbxlink-dev/examples/README.md share/doc/libpbxlink1/copyright ${TOOLS})
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Nothing outside the prefix: what only a package puts in /etc stays out.
file(STRINGS ${BUILD_DIR}/install_manifest.txt manifest)
foreach(file IN LISTS manifest)
  string(FIND "${file}" "${prefix}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "installed outside the prefix: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE ${prefix} LIST_DIRECTORIES false ${prefix}/*)
message(STATUS "installed: ${installed}")

# find_package(pbxlink) and pbxlink::pbxlink
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK}/consumer -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
run(${WORK}/consumer/consumer)
message(STATUS "find_package consumer: ${run_output}")

# pkg-config --cflags --libs pbxlink
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(${PKG_CONFIG} --cflags --libs pbxlink)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS} ${LINKER_FLAGS}")
run(${C_COMPILER} ${c_flags} ${SOURCE_DIR}/linked_consumer.c ${flags} -o ${WORK}/consumer_pc)
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
run(${WORK}/consumer_pc)
message(STATUS "pkg-config consumer: ${run_output}")
