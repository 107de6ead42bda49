# quarvel-fix: mends and strips a GIF file, copying every block it keeps byte for byte. It
# writes its output beside its place under a temporary name and renames it (POSIX calls), so it
# is built where those are: not for Windows or the page.
add_library(quarvel_fix STATIC
  fix/fix_command.cpp
  fix/fix_plan.cpp
  fix/fix_report.cpp
  fix/fix_writer.cpp)
target_link_libraries(quarvel_fix PUBLIC quarvel_json)
target_compile_definitions(quarvel_fix PRIVATE QUARVEL_VERSION="${PROJECT_VERSION}")

add_executable(quarvel-fix app/quarvel_fix.cpp)
target_link_libraries(quarvel-fix PRIVATE quarvel_fix)
if(QUARVEL_STATIC AND NOT QUARVEL_SANITIZE AND NOT QUARVEL_TSAN AND NOT QUARVEL_FUZZ
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_link_options(quarvel-fix PRIVATE -static)
endif()

# The fuzz target over the plan and the writer (fuzz/run.sh fix).
if(QUARVEL_FUZZ)
  add_executable(quarvel_fix_fuzz fuzz/fix_fuzzer.cpp)
  target_link_libraries(quarvel_fix_fuzz PRIVATE quarvel_fix)
  target_link_options(quarvel_fix_fuzz PRIVATE -fsanitize=fuzzer)
endif()

if(QUARVEL_TESTS AND TARGET quarvel_tests)
  target_sources(quarvel_tests PRIVATE
    fix/fix_command_test.cpp
    fix/fix_plan_test.cpp)
  target_link_libraries(quarvel_tests PRIVATE quarvel_fix)
  target_compile_definitions(quarvel_tests PRIVATE QUARVEL_FIX_BINARY="$<TARGET_FILE:quarvel-fix>")
  add_dependencies(quarvel_tests quarvel-fix)
  if(GIF_FOUND)
    target_sources(quarvel_tests PRIVATE fix/fix_giflib_test.cpp)
  endif()
endif()

# The library's quarvel::fix (include/quarvel/fix.h): the plan and the writer built into both
# libraries with lib/fix.cpp, and its test among the library's, which reach it through the
# exported symbols alone.
if(TARGET quarvel_shared)
  foreach(target quarvel_static quarvel_shared)
    target_sources(${target} PRIVATE lib/fix.cpp fix/fix_plan.cpp fix/fix_report.cpp
                   fix/fix_writer.cpp)
  endforeach()
  install(FILES include/quarvel/fix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quarvel
          COMPONENT headers)
  if(QUARVEL_TESTS AND TARGET quarvel_library_tests)
    target_sources(quarvel_library_tests PRIVATE lib/fix_test.cpp)
  endif()
endif()

# Python's quarvel.fix, in the extension that compiles the library's sources itself.
if(TARGET _quarvel)
  target_sources(_quarvel PRIVATE lib/fix.cpp fix/fix_plan.cpp fix/fix_report.cpp
                 fix/fix_writer.cpp)
endif()
