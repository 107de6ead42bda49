# The libFuzzer target over the whole scan, and the generator of its seeds. Included when
# QUARVEL_FUZZ is on; needs clang++. Every target of the project is instrumented for coverage,
# so the fuzzer also sees inside the scan library.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QUARVEL_FUZZ needs clang++ (libFuzzer)")
endif()

target_compile_options(quarvel_flags INTERFACE
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(quarvel_flags INTERFACE -fsanitize=address,undefined)

add_executable(quarvel_fuzz fuzz/scan_fuzzer.cpp)
target_link_libraries(quarvel_fuzz PRIVATE quarvel_collection)
target_link_options(quarvel_fuzz PRIVATE -fsanitize=fuzzer)

add_executable(quarvel_fuzz_seeds fuzz/make_seeds.cpp)
target_link_libraries(quarvel_fuzz_seeds PRIVATE quarvel_scan)

# The generated seeds, remade whenever the generator changes.
set(QUARVEL_FUZZ_SEEDS ${PROJECT_BINARY_DIR}/fuzz_seeds)
add_custom_command(OUTPUT ${QUARVEL_FUZZ_SEEDS}/small.gif
  COMMAND quarvel_fuzz_seeds ${QUARVEL_FUZZ_SEEDS}
  DEPENDS quarvel_fuzz_seeds
  COMMENT "Generating fuzz seeds")
add_custom_target(quarvel_fuzz_seed_files ALL DEPENDS ${QUARVEL_FUZZ_SEEDS}/small.gif)
