# Reads every include line of base, store, log and graph: cmake -DSOURCE_DIR=...
#   -P include_rules.cmake. The compile probes show what a library cannot
# see; this shows what it does not use although it could, such as the log
# and store headers graph sees through its link to log. The driver may use
# all four.
#
# Each library may name its own private headers (no folder), headers of the
# folders below, and the single headers listed.
cmake_minimum_required(VERSION 3.20)

set(base_folders base)
set(store_folders base store)
set(log_folders base store log)
set(graph_folders base graph)
# The graph takes from the log the history rows, the averaging, the tier
# table, a span's figures for its key and the wall clock of its time stamp,
# nothing else of it.
set(graph_headers log/history.h log/interval_average.h log/tiers.h log/time_span.h
    log/span_percentile.h log/span_totals.h log/wall_clock.h)
# The folders of the project; other includes in angle brackets are the
# system's and libraries'.
set(ours base store log graph korvel)

set(broken "")
foreach(library base store log graph)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/src/${library}/*.h ${SOURCE_DIR}/src/${library}/*.cpp)
  list(SORT files)
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        string(APPEND broken "\n  ${file}: unread include: ${line}")
        continue()
      endif()
      set(quoted ${CMAKE_MATCH_1})
      set(name ${CMAKE_MATCH_2})
      string(REGEX MATCH "^[^/]+" folder "${name}")
      if(name MATCHES "/")
        if(quoted STREQUAL "<" AND NOT folder IN_LIST ours)
          continue()
        endif()
        if(folder IN_LIST ${library}_folders OR name IN_LIST ${library}_headers)
          continue()
        endif()
      elseif(quoted STREQUAL "<")
        continue()
      elseif(EXISTS ${SOURCE_DIR}/src/${library}/${name})
        continue()
      endif()
      string(APPEND broken "\n  ${file}: ${name}")
    endforeach()
  endforeach()
endforeach()

if(broken)
  message(FATAL_ERROR "includes against the layering:${broken}")
endif()
message(STATUS "base, store, log and graph include only what they may")
