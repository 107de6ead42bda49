# The version of project() is the one every document names: the manuals' title lines, and the
# newest release of CHANGELOG.md in both packages' change logs. A release is made by raising it
# there and adding its section to CHANGELOG.md; this fails when one of the two is forgotten.
#
#   cmake -DVERSION=1.0.0 -DMANUAL=quarvel.1 -DJSON_MANUAL=quarvel-json.1 -DCHANGELOG=build/changelog
#         -DRPM_CHANGELOG=build/rpm-changelog -P cmake/one_version_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
# The first line of FILE that matches PATTERN must capture VERSION.
function(expect_version what file pattern)
  file(STRINGS "${file}" lines REGEX "${pattern}" LIMIT_COUNT 1)
  if(NOT lines MATCHES "${pattern}")
    set(found "no line matching ${pattern}")
  elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    set(found "${CMAKE_MATCH_1}")
  else()
    return()
  endif()
  set(failures "${failures}\n  ${what} (${file}) names ${found}, project() ${VERSION}" PARENT_SCOPE)
endfunction()

expect_version("the manual's title line" "${MANUAL}" "^\\.TH [^ ]+ 1 [^ ]+ \"quarvel ([^\"]*)\"")
expect_version("quarvel-json's manual's title line" "${JSON_MANUAL}"
               "^\\.TH [^ ]+ 1 [^ ]+ \"quarvel ([^\"]*)\"")
expect_version("the newest release of CHANGELOG.md" "${CHANGELOG}" "^quarvel \\(([^)]*)\\)")
expect_version("the RPM change log" "${RPM_CHANGELOG}" "^\\* .* - ([^ ]*)-[^-]+$")
if(failures)
  message(FATAL_ERROR "versions disagree:${failures}")
endif()
