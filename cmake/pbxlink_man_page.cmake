# A tool's man page from its --help, and the page gzipped as Debian keeps it.
# The help names the build tree's library as the default; the page names the
# installed one. help2man reads the edited help through a stand-in of the
# tool's name.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
get_filename_component(build_library "${BUILD_LIBRARY}" REALPATH)
string(REPLACE "${BUILD_LIBRARY}" "${INSTALLED_LIBRARY}" help "${help}")
string(REPLACE "${build_library}" "${INSTALLED_LIBRARY}" help "${help}")
get_filename_component(directory "${OUTPUT}" DIRECTORY)
set(stand_in_dir ${directory}/help-${NAME})
file(MAKE_DIRECTORY ${stand_in_dir})
file(WRITE ${stand_in_dir}/help.txt "${help}")
file(WRITE ${stand_in_dir}/${NAME} "#!/bin/sh\nexec cat '${stand_in_dir}/help.txt'\n")
file(CHMOD ${stand_in_dir}/${NAME} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
# The sections the help has no room for (commands, exit status, files), when the tool has them.
set(include_args)
if(INCLUDE AND EXISTS "${INCLUDE}")
  set(include_args "--include=${INCLUDE}")
endif()
execute_process(COMMAND ${HELP2MAN} --no-info --version-string=${VERSION} --name=${DESCRIPTION} ${include_args}
                        --output=${OUTPUT} ${stand_in_dir}/${NAME}
                RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${stand_in_dir})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
# -n: no name or time stamp inside, so the same page packs to the same bytes.
execute_process(COMMAND ${GZIP} -9 -n -c ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
