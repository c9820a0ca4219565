# Installation (the binary, its manual page, copyright and changelog under the
# chosen prefix) and the Debian package built from the same install rules by
# cpack, so the package holds exactly what `cmake --install` puts in place.
include(GNUInstallDirs)

# Debian wants manual pages and changelogs gzip -9n compressed: -n leaves out
# the name and time, so the same text always gives the same bytes.
find_program(KORVEL_GZIP gzip REQUIRED)
function(korvel_gzip source gz)
  get_filename_component(name ${gz} NAME_WLE)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${KORVEL_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
endfunction()

korvel_gzip(${CMAKE_CURRENT_SOURCE_DIR}/doc/korvel.1 ${CMAKE_CURRENT_BINARY_DIR}/korvel.1.gz)

korvel_gzip(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_target(korvel_doc ALL
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/korvel.1.gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

# The copyright file covers korvel and each library this build links into
# the binary, nothing more: one file of packaging/copyright/ per library.
set(KORVEL_COPYRIGHT_PARTS korvel)
if(NOT KORVEL_SHARED_GD)
  list(APPEND KORVEL_COPYRIGHT_PARTS libgd libpng zlib)
endif()
if(KORVEL_STATIC_RUNTIME)
  list(APPEND KORVEL_COPYRIGHT_PARTS gcc-runtime)
endif()
if(KORVEL_FULLY_STATIC)
  list(APPEND KORVEL_COPYRIGHT_PARTS glibc)
endif()
set(KORVEL_COPYRIGHT "")
set(separator "")
foreach(part IN LISTS KORVEL_COPYRIGHT_PARTS)
  set(part_file ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright/${part})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${part_file})
  file(READ ${part_file} text)
  string(APPEND KORVEL_COPYRIGHT "${separator}${text}")
  set(separator "\n")
endforeach()
# Through configure_file, which rewrites the file only when it changes.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/copyright "${KORVEL_COPYRIGHT}")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/copyright
               ${CMAKE_CURRENT_BINARY_DIR}/copyright COPYONLY)

install(TARGETS korvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/korvel.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "korvel maintainers <korvel@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "traffic history log and day/week/month/year PNG graphs for one target")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "korvel keeps the traffic history of one monitored target (two rates,
in and out) in a plain-text log with four tiers of ever coarser steps,
and draws day, week, month and year PNG graphs of it. A monitoring
product runs it once per target every five minutes and reads the
summary numbers it prints.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The default build carries libgd, libpng, zlib and the C++ runtime inside
# the binary, so only the shared libgd build depends on the libgd runtime.
# dpkg-shlibdeps, where installed, reads the binary's real needs (libc6, and
# libgd3 for the shared build) with their versions; without it the same
# dependencies are named by hand.
find_program(KORVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KORVEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(KORVEL_SHARED_GD)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgd3")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

include(CPack)
