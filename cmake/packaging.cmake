# Installation and packages, all named with the one version of project() in CMakeLists.txt.
#
#   cmake --install build/release --prefix /usr/local   bin/, the manual, the completion, docs
#   cmake --workflow --preset package                   in build/package: the .deb, the .rpm
#                                                       (linked dynamically), the source archive
#   cmake --workflow --preset mingw                     build/mingw/quarvel-VERSION-win64.zip
#
# tools/check_package.sh builds and checks all of them.
include(GNUInstallDirs)

# A packager sets it to their own name and address; the default is well-formed but, in the
# domain reserved for addresses that cannot exist, reaches no one.
set(QUARVEL_PACKAGE_CONTACT "quarvel maintainers <maintainers@quarvel.invalid>"
    CACHE STRING "Maintainer of the packages and signer of their change logs, \"Name <address>\"")

# The manuals, as the source has them: their title lines name the version themselves (the
# test one_version checks it), so that a page read from the source tree names it too.
configure_file(quarvel.1 quarvel.1 COPYONLY)
configure_file(quarvel-json.1 quarvel-json.1 COPYONLY)
configure_file(quarvel-fix.1 quarvel-fix.1 COPYONLY)

if(WIN32)
  # The Windows archive is unpacked and used where it lands: everything sits beside quarvel.exe,
  # and the texts carry the extensions that Windows opens them by.
  install(TARGETS quarvel RUNTIME DESTINATION .)
  find_program(QUARVEL_GROFF groff REQUIRED)
  add_custom_command(OUTPUT quarvel.txt
    COMMAND ${QUARVEL_GROFF} -ww -man -Tascii -P-cbou ${PROJECT_BINARY_DIR}/quarvel.1 > quarvel.txt
    DEPENDS ${PROJECT_BINARY_DIR}/quarvel.1
    COMMENT "Rendering the manual as plain text" VERBATIM)
  add_custom_target(quarvel_manual ALL DEPENDS quarvel.txt)
  install(FILES README.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES ${PROJECT_BINARY_DIR}/quarvel.txt DESTINATION .)
  # quarvel-json.exe comes from a build of its own with the compiler's posix flavour (the
  # mingw-json preset), made before this one's archive, and its manual beside it.
  set(QUARVEL_WINDOWS_JSON "" CACHE FILEPATH
      "quarvel-json.exe of the mingw-json build, for the Windows archive")
  if(QUARVEL_WINDOWS_JSON)
    add_custom_command(OUTPUT quarvel-json.txt
      COMMAND ${QUARVEL_GROFF} -ww -man -Tascii -P-cbou ${PROJECT_BINARY_DIR}/quarvel-json.1
              > quarvel-json.txt
      DEPENDS ${PROJECT_BINARY_DIR}/quarvel-json.1
      COMMENT "Rendering the manual of quarvel-json as plain text" VERBATIM)
    add_custom_target(quarvel_json_manual ALL DEPENDS quarvel-json.txt)
    install(CODE "
      if(NOT EXISTS \"${QUARVEL_WINDOWS_JSON}\")
        message(FATAL_ERROR \"no ${QUARVEL_WINDOWS_JSON}: build it first with \"
                            \"cmake --workflow --preset mingw-json\")
      endif()")
    install(PROGRAMS ${QUARVEL_WINDOWS_JSON} DESTINATION .)
    install(FILES ${PROJECT_BINARY_DIR}/quarvel-json.txt DESTINATION .)
  endif()
else()
  install(TARGETS quarvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Where the bash-completion package looks for a command's completion when it is first needed.
  install(FILES completion/quarvel
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  # quarvel-json beside it, where the compiler has the threads it needs.
  if(TARGET quarvel-json)
    install(TARGETS quarvel-json RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES completion/quarvel-json
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
    install(FILES ${PROJECT_BINARY_DIR}/quarvel-json.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  if(TARGET quarvel-fix)
    install(TARGETS quarvel-fix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES completion/quarvel-fix
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
    install(FILES ${PROJECT_BINARY_DIR}/quarvel-fix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  # Debian's copyright file in its machine-readable form, made from LICENSE so that the text is
  # kept in one place: its notice line gives the holders, the rest is the licence.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
  file(READ LICENSE licence)
  if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(Permission.+)$")
    message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence text")
  endif()
  set(holders "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" licence_text)
  # In a paragraph of the copyright file a continuation line starts with a space, and a blank
  # line is written " .".
  string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
  string(REPLACE "\n" "\n " licence_text "${licence_text}")
  file(CONFIGURE OUTPUT copyright CONTENT [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@

Files: *
Copyright: @holders@
License: MIT
Comment: The licence SPDX names MIT, which Debian's copyright format calls Expat.

License: MIT
 @licence_text@
]] @ONLY)

  # The change logs are signed by the packager: a new one makes them anew (the file changes only
  # when the name does).
  file(CONFIGURE OUTPUT packager CONTENT "${QUARVEL_PACKAGE_CONTACT}\n")
  add_custom_command(OUTPUT changelog rpm-changelog
    COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
            -DPACKAGE=${PROJECT_NAME} -DPACKAGER=${QUARVEL_PACKAGE_CONTACT} -DRPM_RELEASE=1
            -DDEBIAN_OUT=changelog -DRPM_OUT=rpm-changelog
            -P ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
    DEPENDS CHANGELOG.md cmake/changelog.cmake ${PROJECT_BINARY_DIR}/packager
    COMMENT "Converting CHANGELOG.md to the packages' change logs" VERBATIM)
  # Manual and change log compressed as Debian wants them: at the highest level, without the
  # name and time stamp that would make two builds differ.
  find_program(QUARVEL_GZIP gzip REQUIRED)
  foreach(document quarvel.1 quarvel-json.1 quarvel-fix.1 changelog)
    add_custom_command(OUTPUT ${document}.gz
      COMMAND ${QUARVEL_GZIP} -9n -c ${document} > ${document}.gz
      DEPENDS ${PROJECT_BINARY_DIR}/${document} VERBATIM)
  endforeach()
  add_custom_target(quarvel_documents ALL
    DEPENDS quarvel.1.gz quarvel-json.1.gz quarvel-fix.1.gz changelog.gz)

  install(FILES ${PROJECT_BINARY_DIR}/quarvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the quarvel authors")
set(CPACK_PACKAGE_CONTACT "${QUARVEL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "structural report of a GIF file")
# One paragraph in lines of a width that dpkg and apt show as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "quarvel examines one GIF file and prints a report of its structure: the"
  "signature and version, the logical screen, every colour table entry (in"
  "hexadecimal, decimal or percentage), each image descriptor with its LZW code"
  "size and its compressed data bytes against the packed pixel size, and each"
  "extension's code and data bytes. It warns about what breaks the GIF87a layout"
  "and ends with a distinct exit status on a file that is not a GIF or is cut"
  "short, so that scripts can sort a collection of files by status alone.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) finds the libraries the executable needs: the C and C++
# runtimes of the build machine and nothing more, since the program uses only the standard
# library (none at all for a static build).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# RPM-based distributions start the summary with a capital, Debian's synopsis does not.
set(CPACK_RPM_PACKAGE_SUMMARY "Structural report of a GIF file")
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# The packager in the header, as for the .deb's Maintainer. No /usr/lib/.build-id links, which
# would be the only files that the .deb does not hold (debuginfo packages use them); and no
# second strip by rpmbuild's post-install pass after CPack's, which would leave the two packages
# with different programs.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
  "%define packager ${QUARVEL_PACKAGE_CONTACT}"
  "%define _build_id_links none"
  "%define __os_install_post %{nil}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
# The bash-completion package owns its directories; this package owns only its files there.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/bash-completion /usr/share/bash-completion/completions
    /usr/share/man /usr/share/man/man1)

# The source archive: the tree as git keeps it, without builds (.gitignore's /build*/ and /out/)
# and without what npm installs for the page's test (web/.gitignore's node_modules/).
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" source_pattern "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(source_ignored "^${source_pattern}/(\\.git|build[^/]*|out|web/node_modules)(/|$)")
# CPack writes the pattern into its configuration file unquoted: its backslashes are doubled.
string(REPLACE "\\" "\\\\" CPACK_SOURCE_IGNORE_FILES "${source_ignored}")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB RPM)
endif()

include(CPack)

# The installed extras checked where they are made: the man page renders without a warning, the
# completion offers what it should, the change logs are made as they should be, and every file
# that names the version names the same one.
if(QUARVEL_TESTS AND NOT WIN32)
  find_program(QUARVEL_GROFF groff)
  if(QUARVEL_GROFF)
    add_test(NAME man_page COMMAND ${QUARVEL_GROFF} -ww -man -z ${PROJECT_BINARY_DIR}/quarvel.1)
    add_test(NAME man_page_json
             COMMAND ${QUARVEL_GROFF} -ww -man -z ${PROJECT_BINARY_DIR}/quarvel-json.1)
    # groff ends with status 0 after a warning; any output at all is one.
    add_test(NAME man_page_fix
             COMMAND ${QUARVEL_GROFF} -ww -man -z ${PROJECT_BINARY_DIR}/quarvel-fix.1)
    set_tests_properties(man_page man_page_json man_page_fix PROPERTIES
                         FAIL_REGULAR_EXPRESSION ".")
  endif()
  add_test(NAME completion COMMAND bash ${PROJECT_SOURCE_DIR}/completion/quarvel_test.sh)
  add_test(NAME completion_json
           COMMAND bash ${PROJECT_SOURCE_DIR}/completion/quarvel-json_test.sh)
  if(TARGET quarvel-json AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME json_options COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quarvel-json>
             -DMANUAL=${PROJECT_SOURCE_DIR}/quarvel-json.1
             -DCOMPLETION=${PROJECT_SOURCE_DIR}/completion/quarvel-json
             -P ${PROJECT_SOURCE_DIR}/cmake/json_options_test.cmake)
  endif()
  if(TARGET quarvel-fix)
    add_test(NAME completion_fix
             COMMAND bash ${PROJECT_SOURCE_DIR}/completion/quarvel-fix_test.sh)
    if(NOT CMAKE_CROSSCOMPILING)
      add_test(NAME fix_options COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quarvel-fix>
               -DMANUAL=${PROJECT_SOURCE_DIR}/quarvel-fix.1
               -DCOMPLETION=${PROJECT_SOURCE_DIR}/completion/quarvel-fix
               -P ${PROJECT_SOURCE_DIR}/cmake/json_options_test.cmake)
    endif()
  endif()
  add_test(NAME changelog COMMAND ${CMAKE_COMMAND} -DWORK=${PROJECT_BINARY_DIR}/changelog_test
           -P ${PROJECT_SOURCE_DIR}/cmake/changelog_test.cmake)
  add_test(NAME one_version COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION}
           -DMANUAL=${PROJECT_SOURCE_DIR}/quarvel.1 -DJSON_MANUAL=${PROJECT_SOURCE_DIR}/quarvel-json.1
           -DCHANGELOG=${PROJECT_BINARY_DIR}/changelog
           -DRPM_CHANGELOG=${PROJECT_BINARY_DIR}/rpm-changelog
           -P ${PROJECT_SOURCE_DIR}/cmake/one_version_test.cmake)
endif()
