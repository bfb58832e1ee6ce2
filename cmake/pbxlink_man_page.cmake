# A tool's man page from its --help. The help names the build tree's library as
# the default; the page names the installed one.
get_filename_component(directory "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${directory}")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION}
                        --name=${NAME} --output=${OUTPUT}.tmp ${PROGRAM}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
file(READ ${OUTPUT}.tmp page)
get_filename_component(build_library "${BUILD_LIBRARY}" REALPATH)
string(REPLACE "${BUILD_LIBRARY}" "${INSTALLED_LIBRARY}" page "${page}")
string(REPLACE "${build_library}" "${INSTALLED_LIBRARY}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
file(REMOVE ${OUTPUT}.tmp)
