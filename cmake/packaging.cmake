# Installation (the binary, its manual page, copyright and changelog under the
# chosen prefix) and the Debian package built from the same install rules by
# cpack, so the package holds exactly what `cmake --install` puts in place.
include(GNUInstallDirs)
# 0755 for every directory the install makes, whatever the builder's umask:
# cpack packs the modes as they are, and Debian wants these.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian wants manual pages and changelogs gzip -9n compressed: -n leaves out
# the name and time, so the same text always gives the same bytes. The
# install compresses them itself, from the source tree, so that it needs no
# file of any target but the binary's: building the korvel target alone
# (as ./scripts/demo does) is enough to install.
find_program(KORVEL_GZIP gzip REQUIRED)
function(korvel_install_gzipped source destination)
  get_filename_component(name ${source} NAME)
  # Staged per destination, so installs to different places at once do not
  # share a file.
  install(CODE "
    string(MD5 stage \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(stage \"${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/korvel-gzip-\${stage}\")
    file(MAKE_DIRECTORY \"\${stage}\")
    execute_process(COMMAND \"${KORVEL_GZIP}\" -9n INPUT_FILE \"${source}\"
                    OUTPUT_FILE \"\${stage}/${name}.gz\" COMMAND_ERROR_IS_FATAL ANY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE
         FILES \"\${stage}/${name}.gz\")
    file(REMOVE_RECURSE \"\${stage}\")
  ")
endfunction()

# The copyright file covers korvel and each library this build links into
# the binary, nothing more: one file of packaging/copyright/ per library.
set(KORVEL_COPYRIGHT_PARTS korvel)
if(NOT KORVEL_SHARED_GD)
  list(APPEND KORVEL_COPYRIGHT_PARTS libdeflate)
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

# lintian takes the static-pie binary for a shared library and flags each
# library linked into it. Both are on purpose here, so the package overrides
# exactly the tags this build's link earns, each with its reason on the
# comment line lintian shows. An override lintian has no use for is a tag of
# its own (unused-override), so none is written for a tag it does not give.
set(KORVEL_LINTIAN_OVERRIDES "")
if(KORVEL_FULLY_STATIC)
  string(APPEND KORVEL_LINTIAN_OVERRIDES
    "# Static on purpose (a run without the dynamic loader's work starts 0.3 ms\n"
    "# sooner; doc/performance.md) and position-independent (static-pie), so\n"
    "# its own addresses are randomised: lintian takes it for a shared library,\n"
    "# but it loads none.\n"
    "korvel: shared-library-lacks-prerequisites [usr/bin/korvel]\n")
endif()
# libdeflate's archive earns no embedded-library tag: lintian has no mark
# for it.
if(KORVEL_LINTIAN_OVERRIDES)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/lintian-overrides "${KORVEL_LINTIAN_OVERRIDES}")
  configure_file(${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/lintian-overrides
                 ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides COPYONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME korvel)
endif()

install(TARGETS korvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
include(${CMAKE_CURRENT_LIST_DIR}/collector.cmake)
# A stripping install (cpack's, or --strip) strips as Debian does: also the
# .comment section, the compilers' version strings the binary never reads.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/korvel\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
korvel_install_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/doc/korvel.1 ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
korvel_install_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Whoever builds the package for their site names themselves here; the
# default is a routable domain form that lintian accepts.
set(KORVEL_MAINTAINER "korvel developers <korvel@example.org>" CACHE STRING
    "The package's Maintainer field: Name <user@domain>")
set(CPACK_PACKAGE_CONTACT "${KORVEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVEL_MAINTAINER}")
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
# korvel-collect.service runs as the korvel system account, which postinst
# makes with adduser (hence the one dependency); the settings file is the
# administrator's to edit.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
# korvel-collect posts its rows with curl, only when KORVEL_PUSH_URL is set.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS curl)

# The fully static binary loads nothing, so its package depends on no
# library (dpkg-shlibdeps is not even asked). Any other build gets its real shared
# libraries and their versions from dpkg-shlibdeps where it is installed,
# and the same packages named by hand where it is not.
if(KORVEL_FULLY_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  find_program(KORVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KORVEL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(depends adduser libc6)
    if(KORVEL_SHARED_GD)
      list(APPEND depends libdeflate0)
    endif()
    if(NOT KORVEL_STATIC_RUNTIME)
      list(APPEND depends libstdc++6 libgcc-s1)
    endif()
    list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  endif()
endif()

include(CPack)
