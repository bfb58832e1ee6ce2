# Run by ctest (cmake -P): the program given holds no fault-injection code,
# neither the fault plans of the tests nor anything that puts a VFS of its
# own, or an SQL function, beneath SQLite. In: PROGRAM, NM.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR symbols STREQUAL "")
  message(FATAL_ERROR "nm could not read the symbols of ${PROGRAM}")
endif()
set(found "")
foreach(pattern storage_faults BeforeStatement sqlite3_vfs_register sqlite3_vfs_find sqlite3_create_function)
  string(REGEX MATCHALL "[^\n]*${pattern}[^\n]*" lines "${symbols}")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "${PROGRAM} holds fault-injection code:${found}")
endif()
message(STATUS "${PROGRAM}: no fault-injection code")
