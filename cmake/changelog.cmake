# Turns CHANGELOG.md into the change logs the packages carry: Debian's changelog format and the
# text of an RPM %changelog section. Run as a script:
#
#   cmake -DCHANGELOG=CHANGELOG.md -DPACKAGE=quarvel -DPACKAGER="Name <address>"
#         -DRPM_RELEASE=1 -DDEBIAN_OUT=changelog -DRPM_OUT=rpm-changelog -P cmake/changelog.cmake
#
# CHANGELOG.md: any text, then one section per release, newest first:
#
#   ## VERSION (YYYY-MM-DD)
#
#   - a change, which may go on
#     in lines indented by two spaces
#
# Anything else after the first heading is an error, so that nothing written there is dropped
# from the packages unnoticed; so are a date that does not exist and releases out of order,
# which dpkg and rpmbuild would refuse or misreport.
cmake_minimum_required(VERSION 3.25)

foreach(variable CHANGELOG PACKAGE PACKAGER RPM_RELEASE DEBIAN_OUT RPM_OUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "changelog.cmake needs -D${variable}=...")
  endif()
endforeach()

# The weekday (Sun ... Sat) of a date of the Gregorian calendar, by Sakamoto's method.
function(weekday_of year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday
       "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(days_in_month year month out)
  set(days 31 28 31 30 31 30 31 31 30 31 30 31)
  math(EXPR index "${month} - 1")
  list(GET days ${index} count)
  math(EXPR by4 "${year} % 4")
  math(EXPR by100 "${year} % 100")
  math(EXPR by400 "${year} % 400")
  if(month EQUAL 2 AND by4 EQUAL 0 AND (NOT by100 EQUAL 0 OR by400 EQUAL 0))
    set(count 29)
  endif()
  set(${out} ${count} PARENT_SCOPE)
endfunction()

file(READ "${CHANGELOG}" text)
# Lines become list items: semicolons and square brackets, which CMake's lists treat specially,
# are stood in for by control characters until the text is written out.
string(ASCII 1 semicolon)
string(ASCII 2 open_bracket)
string(ASCII 3 close_bracket)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "[" "${open_bracket}" text "${text}")
string(REPLACE "]" "${close_bracket}" text "${text}")
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(debian "")
set(rpm "")
set(version "")
set(items 0)
set(previous_date "")
set(number 0)

# Releases made on the same day are stamped a second apart, the newer later, so that the
# Debian change log stays in order: lintian wants each entry newer than the one below it.
set(release_dates "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## [^ ]+ \\(([0-9-]+)\\)$")
    list(APPEND release_dates "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(LENGTH release_dates release_count)
set(release_index 0)

# Closes the release being read: its Debian trailer, and a check that it listed a change.
macro(close_release)
  if(NOT version STREQUAL "")
    if(items EQUAL 0)
      message(FATAL_ERROR "${CHANGELOG}: release ${version} lists no change")
    endif()
    string(APPEND debian "\n -- ${PACKAGER}  ${debian_date}\n")
  endif()
endmacro()

foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "^## ")
    close_release()
    set(date_pattern "([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])")
    if(NOT line MATCHES "^## ([0-9][0-9A-Za-z.+~]*) \\(${date_pattern}\\)$")
      message(FATAL_ERROR
        "${CHANGELOG}:${number}: not a release heading \"## VERSION (YYYY-MM-DD)\"")
    endif()
    set(version ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_2})
    set(month_digits ${CMAKE_MATCH_3})
    set(day_digits ${CMAKE_MATCH_4})
    set(date "${year}-${month_digits}-${day_digits}")
    # Leading zeros would make math() read the month and the day as octal.
    string(REGEX REPLACE "^0" "" month "${month_digits}")
    string(REGEX REPLACE "^0" "" day "${day_digits}")
    set(valid_day 0)
    if(month GREATER_EQUAL 1 AND month LESS_EQUAL 12 AND day GREATER_EQUAL 1)
      days_in_month(${year} ${month} last_day)
      if(day LESS_EQUAL last_day)
        set(valid_day 1)
      endif()
    endif()
    if(NOT valid_day)
      message(FATAL_ERROR "${CHANGELOG}:${number}: ${date} is no date")
    endif()
    if(NOT previous_date STREQUAL "" AND date STRGREATER previous_date)
      message(FATAL_ERROR
        "${CHANGELOG}:${number}: ${version} of ${date} is newer than the release above it")
    endif()
    set(previous_date ${date})
    weekday_of(${year} ${month} ${day} weekday)
    math(EXPR month_index "${month} - 1")
    list(GET months ${month_index} month_name)
    set(same_day_below 0)
    math(EXPR below "${release_index} + 1")
    while(below LESS release_count)
      list(GET release_dates ${below} other_date)
      if(other_date STREQUAL date)
        math(EXPR same_day_below "${same_day_below} + 1")
      endif()
      math(EXPR below "${below} + 1")
    endwhile()
    math(EXPR release_index "${release_index} + 1")
    if(same_day_below GREATER 59)
      message(FATAL_ERROR "${CHANGELOG}:${number}: more than 60 releases on ${date}")
    endif()
    set(seconds "0${same_day_below}")
    string(REGEX REPLACE "^0([0-9][0-9])$" "\\1" seconds "${seconds}")
    set(debian_date "${weekday}, ${day_digits} ${month_name} ${year} 00:00:${seconds} +0000")
    if(NOT debian STREQUAL "")
      string(APPEND debian "\n")
      string(APPEND rpm "\n")
    endif()
    string(APPEND debian "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    string(APPEND rpm
      "* ${weekday} ${month_name} ${day_digits} ${year} ${PACKAGER} - ${version}-${RPM_RELEASE}\n")
    set(items 0)
  elseif(version STREQUAL "" OR line STREQUAL "")
    # The text above the first release, and the blank lines between items.
  elseif(line MATCHES "^- (.+)$")
    string(APPEND debian "  * ${CMAKE_MATCH_1}\n")
    string(APPEND rpm "- ${CMAKE_MATCH_1}\n")
    math(EXPR items "${items} + 1")
  elseif(items GREATER 0 AND line MATCHES "^  ([^ ].*)$")
    string(APPEND debian "    ${CMAKE_MATCH_1}\n")
    string(APPEND rpm "  ${CMAKE_MATCH_1}\n")
  else()
    message(FATAL_ERROR
      "${CHANGELOG}:${number}: neither a \"- \" item nor its continuation indented by two spaces")
  endif()
endforeach()
close_release()
if(version STREQUAL "")
  message(FATAL_ERROR "${CHANGELOG}: no release heading \"## VERSION (YYYY-MM-DD)\"")
endif()

foreach(output debian rpm)
  string(REPLACE "${semicolon}" ";" ${output} "${${output}}")
  string(REPLACE "${open_bracket}" "[" ${output} "${${output}}")
  string(REPLACE "${close_bracket}" "]" ${output} "${${output}}")
endforeach()
# rpmbuild expands macros in %changelog too.
string(REPLACE "%" "%%" rpm "${rpm}")
file(WRITE "${DEBIAN_OUT}" "${debian}")
file(WRITE "${RPM_OUT}" "${rpm}")
