# The include check run on a small tree that breaks each rule once
# (fixture/): cmake -DSOURCE_DIR=... -P include_rules_control.cmake. Passes
# when exactly the broken lines are reported, so the check can see a fault.
cmake_minimum_required(VERSION 3.20)
set(here ${SOURCE_DIR}/tests/layering)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${here}/fixture -P ${here}/include_rules.cmake
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "the include check passed a tree that breaks it:\n${out}")
endif()
set(reported
    "src/base/reads_log.cpp: log/history.h"
    "src/base/reads_log.cpp: store/target.h"
    "src/store/reads_log.cpp: log/load.h"
    "src/store/reads_log.cpp: graph/render.h"
    "src/log/reads_graph.h: graph/render.h"
    "src/log/reads_graph.h: korvel/report.h"
    "src/graph/reads_load.cpp: log/load.h"
    "src/graph/reads_load.cpp: ../log/log_parser.h"
    "src/graph/reads_load.cpp: missing.h"
    "src/graph/reads_load.cpp: store/target.h")
set(passed
    "src/base/reads_log.cpp: string"
    "src/base/reads_log.cpp: base/own.h"
    "src/store/reads_log.cpp: base/unique_fd.h"
    "src/store/reads_log.cpp: store/own.h"
    "src/log/reads_graph.h: base/system_failure.h"
    "src/log/reads_graph.h: store/target.h"
    "src/graph/reads_load.cpp: gd.h"
    "src/graph/reads_load.cpp: own.h"
    "src/graph/reads_load.cpp: log/history.h"
    "src/graph/reads_load.cpp: log/tiers.h")
foreach(line ${reported})
  string(FIND "${out}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${line}\n${out}")
  endif()
endforeach()
foreach(line ${passed})
  string(FIND "${out}" " ${line}\n" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "reported although allowed: ${line}\n${out}")
  endif()
endforeach()
message(STATUS "the include check reports each broken line and only those")
