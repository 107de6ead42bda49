# Every option that `quarvel-json --help` lists is in its manual page and its bash completion,
# so that neither falls behind the program.
#
#   cmake -DPROGRAM=build/quarvel-json -DMANUAL=quarvel-json.1
#         -DCOMPLETION=completion/quarvel-json -P cmake/json_options_test.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help ended with ${status}")
endif()
string(REGEX MATCHALL "(^|[ ,])--?[a-z0-9][a-z-]*" options "${help}")
file(READ ${MANUAL} manual)
file(READ ${COMPLETION} completion)
set(missing "")
set(count 0)
foreach(option IN LISTS options)
  string(REGEX REPLACE "^[ ,]" "" option "${option}")
  math(EXPR count "${count} + 1")
  # The manual writes each dash as \-.
  string(REPLACE "-" "\\\\-" in_manual "${option}")
  if(NOT manual MATCHES "\\.B[RI]? [^\n]*${in_manual}([^a-z-]|$)")
    string(APPEND missing "\n  ${option} is not in ${MANUAL}")
  endif()
  if(NOT completion MATCHES "[' ]${option}[ '\n]")
    string(APPEND missing "\n  ${option} is not in ${COMPLETION}")
  endif()
endforeach()
if(count LESS 10)
  message(FATAL_ERROR "found ${count} options in ${PROGRAM} --help: ${options}")
endif()
if(missing)
  message(FATAL_ERROR "options of ${PROGRAM} --help:${missing}")
endif()
