# Installation and packages.
#
#   cmake --install build/release --prefix /usr/local      bin/, the man page, the completion
#   cpack -G DEB --config build/release/CPackConfig.cmake  quarvel_<version>_<arch>.deb
#   cpack -G ZIP --config build/mingw/CPackConfig.cmake    quarvel.exe in a zip for Windows
#
# tools/check_package.sh checks both the installed tree and the Debian package; the man page
# and the completion have tests of their own below.
include(GNUInstallDirs)

install(TARGETS quarvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES quarvel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Where the bash-completion package looks for a command's completion when it is first needed.
  install(FILES completion/quarvel
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

set(QUARVEL_PACKAGE_CONTACT "quarvel developers <quarvel@invalid>"
    CACHE STRING "Maintainer of the packages, as \"Name <address>\"")

set(CPACK_PACKAGE_NAME quarvel)
set(CPACK_PACKAGE_VENDOR "The quarvel project")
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
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) finds the libraries the executable needs: none for the
# statically linked release build, else the C and C++ runtimes of the build machine and nothing
# more, since the program uses only the standard library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

include(CPack)

# The installed extras checked where they are made: the man page renders without a warning, and
# the completion offers what it should.
if(QUARVEL_TESTS AND NOT WIN32)
  find_program(QUARVEL_GROFF groff)
  if(QUARVEL_GROFF)
    add_test(NAME man_page COMMAND ${QUARVEL_GROFF} -ww -man -z ${PROJECT_SOURCE_DIR}/quarvel.1)
    # groff ends with status 0 after a warning; any output at all is one.
    set_tests_properties(man_page PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  endif()
  add_test(NAME completion COMMAND bash ${PROJECT_SOURCE_DIR}/completion/quarvel_test.sh)
endif()
