# Makes libquarvel.a offer a program the API alone to bind to, as libquarvel.so does: its
# objects linked into one relocatable object, in which every global symbol that is defined
# outright there and that the shared library does not export is made local. So a program that
# links it cannot call the scan's own functions, which would make them part of the ABI, and
# none of their names can clash with the program's. The inline functions and template
# instances (weak symbols, and the unique ones of inline variables) stay global: each lies in
# a group that the program's link merges with the same group of other objects, and a local
# name in a group that the link drops would leave its callers pointing at nothing.
#
#   cmake -DLIBRARY=libquarvel.a -DSHARED=libquarvel.so -DLINKER=ld -DOBJCOPY=objcopy
#         -DNM=nm -DAR=ar -DWORK=dir -P cmake/localize_static.cmake
foreach(variable LIBRARY SHARED LINKER OBJCOPY NM AR WORK)
  if(NOT ${variable})
    message(FATAL_ERROR "localize_static.cmake: no ${variable}")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGV}: ${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK})
set(object ${WORK}/quarvel_api.o)
run(${LINKER} -r --whole-archive ${LIBRARY} -o ${object})
run(${NM} -D --defined-only --format=posix ${SHARED})
string(REGEX REPLACE " [^\n]*" "" kept "${output}")
run(${NM} -g --defined-only --format=posix ${object})
string(REGEX MATCHALL "[^\n]+ [WVu] " merged "${output}")
list(TRANSFORM merged REPLACE " [WVu] $" "")
list(JOIN merged "\n" merged)
file(WRITE ${WORK}/kept.symbols "${kept}\n${merged}\n")
run(${OBJCOPY} --keep-global-symbols=${WORK}/kept.symbols ${object})
file(REMOVE ${LIBRARY})
run(${AR} rcs ${LIBRARY} ${object})
