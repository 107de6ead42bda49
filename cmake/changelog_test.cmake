# cmake/changelog.cmake on small change logs: what the packages get from a good one, and the
# refusal of each kind of mistake that would otherwise reach them.
#
#   cmake -DWORK=build/changelog_test -P cmake/changelog_test.cmake
cmake_minimum_required(VERSION 3.25)

set(converter ${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# Runs the converter on INPUT; sets status, error (its message on one line), debian and rpm.
function(convert input)
  file(WRITE "${WORK}/CHANGELOG.md" "${input}")
  file(REMOVE "${WORK}/debian" "${WORK}/rpm")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${WORK}/CHANGELOG.md -DPACKAGE=quarvel
            "-DPACKAGER=A Packager <a@packager.example>" -DRPM_RELEASE=2
            -DDEBIAN_OUT=${WORK}/debian -DRPM_OUT=${WORK}/rpm -P ${converter}
    RESULT_VARIABLE status ERROR_VARIABLE error)
  # CMake wraps and indents a long message: compare it as one line.
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  set(status "${status}" PARENT_SCOPE)
  set(error "${error}" PARENT_SCOPE)
  foreach(output debian rpm)
    set(${output} "" PARENT_SCOPE)
    if(EXISTS "${WORK}/${output}")
      file(READ "${WORK}/${output}" text)
      set(${output} "${text}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

function(fail case what)
  message(SEND_ERROR "${case}: ${what}")
endfunction()

# Three releases, newest first, across a leap day of each kind (2024 by four, 2000 by 400) and a
# January, where the weekday's reckoning starts the year early; the text carries the characters
# that CMake's lists and rpmbuild's macros would otherwise swallow.
convert([=[
# Changes

Text above the first release is for readers only.

## 2.0.0 (2024-02-29)

- Colour tables; wider [GIF89a] checks, 100% of them
  on two lines.
- A second change.

## 1.1 (2000-02-29)
- One change.

## 1.0~rc1 (1999-01-01)

- The first.
]=])
set(case "three releases")
if(NOT status EQUAL 0)
  fail("${case}" "failed: ${error}")
endif()
set(expected_debian [=[
quarvel (2.0.0) unstable; urgency=medium

  * Colour tables; wider [GIF89a] checks, 100% of them
    on two lines.
  * A second change.

 -- A Packager <a@packager.example>  Thu, 29 Feb 2024 00:00:00 +0000

quarvel (1.1) unstable; urgency=medium

  * One change.

 -- A Packager <a@packager.example>  Tue, 29 Feb 2000 00:00:00 +0000

quarvel (1.0~rc1) unstable; urgency=medium

  * The first.

 -- A Packager <a@packager.example>  Fri, 01 Jan 1999 00:00:00 +0000
]=])
set(expected_rpm [=[
* Thu Feb 29 2024 A Packager <a@packager.example> - 2.0.0-2
- Colour tables; wider [GIF89a] checks, 100%% of them
  on two lines.
- A second change.

* Tue Feb 29 2000 A Packager <a@packager.example> - 1.1-2
- One change.

* Fri Jan 01 1999 A Packager <a@packager.example> - 1.0~rc1-2
- The first.
]=])
foreach(output debian rpm)
  if(NOT ${output} STREQUAL expected_${output})
    fail("${case}" "the ${output} change log is\n${${output}}\nnot\n${expected_${output}}")
  endif()
endforeach()

# Each mistake, and the words its refusal must hold. Cases are separated by a line "----".
set(mistakes [=[
no such day|1900-02-29 is no date
## 1.0 (1900-02-29)

- A change.
----
no such month|2023-13-01 is no date
## 1.0 (2023-13-01)

- A change.
----
older release first|1.1 of 2023-05-02 is newer than the release above it
## 1.0 (2023-05-01)

- A change.

## 1.1 (2023-05-02)

- A change.
----
another bullet|CHANGELOG.md:3: neither a "- " item
## 1.0 (2023-05-01)

* A change.
----
continuation before any item|CHANGELOG.md:2: neither a "- " item
## 1.0 (2023-05-01)
  dangling
----
release without a change|release 1.1 lists no change
## 1.1 (2023-05-02)

## 1.0 (2023-05-01)

- A change.
----
heading without its date|CHANGELOG.md:1: not a release heading
## 1.0 2023-05-01

- A change.
----
no release at all|no release heading
# Changes

Nothing yet.
]=])
string(REPLACE ";" "\\;" mistakes "${mistakes}")
string(REPLACE "\n----\n" ";" mistakes "${mistakes}")
foreach(mistake IN LISTS mistakes)
  string(FIND "${mistake}" "\n" end_of_first_line)
  string(SUBSTRING "${mistake}" 0 ${end_of_first_line} first_line)
  math(EXPR start "${end_of_first_line} + 1")
  string(SUBSTRING "${mistake}" ${start} -1 input)
  string(FIND "${first_line}" "|" bar)
  string(SUBSTRING "${first_line}" 0 ${bar} case)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${first_line}" ${bar} -1 words)
  convert("${input}")
  if(status EQUAL 0)
    fail("${case}" "was converted")
  else()
    string(FIND "${error}" "${words}" at)
    if(at EQUAL -1)
      fail("${case}" "refused without \"${words}\": ${error}")
    endif()
  endif()
  if(NOT debian STREQUAL "" OR NOT rpm STREQUAL "")
    fail("${case}" "left a change log behind")
  endif()
endforeach()
