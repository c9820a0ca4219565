# Installation of korvel-collect: the script, its manual page, its systemd
# units and its settings file. Where the units point and where the settings
# file goes depend on the prefix the install is run for (cpack's /usr, or
# any cmake --install --prefix), so both are decided at install time.
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/src/collect/korvel-collect
        DESTINATION ${CMAKE_INSTALL_BINDIR})

korvel_install_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/doc/korvel-collect.1 ${CMAKE_INSTALL_MANDIR}/man1)

# The units name the script at its installed path; systemd reads units
# under <prefix>/lib/systemd/system for /usr and /usr/local alike. The
# filled-in units are staged per destination, so installs to different
# places at once do not share a file.
install(CODE "
  set(korvel_collect \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/korvel-collect\")
  string(MD5 stage \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(stage \"${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/korvel-units-\${stage}\")
  foreach(unit korvel-collect.service korvel-collect.timer)
    file(READ \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/systemd/\${unit}\" text)
    string(REPLACE \"@KORVEL_COLLECT@\" \"\${korvel_collect}\" text \"\${text}\")
    file(WRITE \"\${stage}/\${unit}\" \"\${text}\")
  endforeach()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
       FILES \"\${stage}/korvel-collect.service\" \"\${stage}/korvel-collect.timer\")
  file(REMOVE_RECURSE \"\${stage}\")
")

# The settings file goes to /etc for the /usr prefix, as GNUInstallDirs
# places the system configuration, and to <prefix>/etc otherwise.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(etc /etc)
  else()
    set(etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(INSTALL DESTINATION \"\${etc}/default\" TYPE FILE
       FILES \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/default/korvel-collect\")
")
