# Runs one layering probe: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPROBE=...
#   -P probe.cmake. The probe must compile without its forbidden include and
# fail with it, so a failure says that include is not visible, and nothing else.
cmake_minimum_required(VERSION 3.20)
set(probe_file ${SOURCE_DIR}/tests/layering/${PROBE}.cpp)
file(READ ${probe_file} text)
string(REGEX MATCH "#if KORVEL_LAYERING_FORBIDDEN\n#include \"([^\"]+)\"" guarded "${text}")
if(NOT guarded)
  message(FATAL_ERROR "${PROBE}: no include guarded by KORVEL_LAYERING_FORBIDDEN")
endif()
set(header ${CMAKE_MATCH_1})
# A misspelt header would be missing for every library alike and prove nothing.
file(GLOB owners ${SOURCE_DIR}/src/*/include/${header})
if(NOT owners)
  message(FATAL_ERROR "${PROBE}: ${header} is no header of ours")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layering_${PROBE}_allowed
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROBE}: does not compile even without ${header}:\n${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layering_${PROBE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "${PROBE}: ${header} is visible where it must not be")
endif()
string(FIND "${out}" "${header}" named)
if(named EQUAL -1)
  message(FATAL_ERROR "${PROBE}: the build failed without naming ${header}:\n${out}")
endif()
message(STATUS "${PROBE}: ${header} is not visible")
