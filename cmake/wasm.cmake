# The WebAssembly build, with emscripten (the `wasm` preset):
#   quarvel.js + quarvel.wasm      the program for Node.js, on the host's own files (NODERAWFS)
#   web/                           the page: its static files and quarvel_web.js + .wasm, the
#                                  module that its worker runs over a picked File (WORKERFS)

# A scan stops by an exception, and emscripten turns exception catching off unless asked.
target_compile_options(quarvel_flags INTERFACE -fexceptions)
target_link_options(quarvel_flags INTERFACE -fexceptions)

# In the page every refill is one slice of the File, read through FileReaderSync at a cost of
# its own: a 1 GiB file took 48 s to scan with 128 KiB reads and 11 s with 1 MiB reads (the
# browser test, headless Chromium). The cache's share of a scan is small beside that.
# One read fills the buffer: the kernel's copy that a buffer of several reads spares the cache
# is no part of a read in the page.
if(NOT QUARVEL_READ_SIZE)
  target_compile_definitions(quarvel_scan PUBLIC QUARVEL_READ_SIZE=1048576)
endif()
if(NOT QUARVEL_BUFFER_READS)
  target_compile_definitions(quarvel_scan PUBLIC QUARVEL_BUFFER_READS=1)
endif()

# The stop search in WebAssembly's 128-bit vectors (scan/stop_search.cpp): a module has no way
# to ask at run time whether its engine has them, so the module needs them, as every engine
# that runs the rest of this build has (Node.js from 16.4, Chromium and Firefox from 2021,
# Safari from 16.4). The rest is compiled as before.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/scan/stop_search.cpp APPEND PROPERTY
  COMPILE_OPTIONS -msimd128)

# The module is compiled synchronously: the loader otherwise fetches the .wasm by URL, which
# Node 20's own fetch cannot do for a file path.
target_link_options(quarvel PRIVATE -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0
  "SHELL:--pre-js ${PROJECT_SOURCE_DIR}/cmake/node_streams.js")
set_property(TARGET quarvel APPEND PROPERTY
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/node_streams.js)

# quarvel-json.js: the walk through Node.js' own file calls, as quarvel.js reads files; built
# without threads (those would need a -pthread build of everything and Node's workers), so it
# runs one job, in the main thread, whatever -j says.
if(TARGET quarvel-json)
  # Its heap grows: a line whose records cannot go to a temporary file keeps them in memory.
  target_link_options(quarvel-json PRIVATE -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0
    -sALLOW_MEMORY_GROWTH=1
    "SHELL:--pre-js ${PROJECT_SOURCE_DIR}/cmake/node_streams.js")
  set_property(TARGET quarvel-json APPEND PROPERTY
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/node_streams.js)
  set_target_properties(quarvel-json PROPERTIES
    CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
endif()

add_executable(quarvel_web web/quarvel_web.cpp)
target_link_libraries(quarvel_web PRIVATE quarvel_app quarvel_json)
set_target_properties(quarvel_web PROPERTIES RUNTIME_OUTPUT_DIRECTORY web)
target_link_options(quarvel_web PRIVATE
  -sENVIRONMENT=worker -sMODULARIZE=1 -sEXPORT_NAME=quarvel_module
  -sINVOKE_RUN=0 -sALLOW_MEMORY_GROWTH=1 -lworkerfs.js
  "-sEXPORTED_FUNCTIONS=_quarvel_web_scan,_quarvel_web_table,_quarvel_web_table_text,_malloc,_free"
  "-sEXPORTED_RUNTIME_METHODS=FS,ccall,HEAPU8,UTF8ToString")

# From -O2 on, emscripten's JavaScript optimizer needs the module acorn, which Debian ships
# (node-acorn) in /usr/share/nodejs, where only Debian's own build of Node.js looks for it.
set_target_properties(quarvel quarvel_web PROPERTIES
  CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")

# The page's own files beside the module, so that build/wasm/web is the whole site.
set(QUARVEL_PAGE_FILES index.html style.css worker.js served.js page.js address.js block_detail.js
  block_facts.js block_list.js block_names.js blocks.js chart.js clicks.js detail.js facts.js
  fields.js findings.js format.js frames.js hex.js notation.js picture.js records.js
  report_lines.js report_saving.js report_store.js scroller.js summary.js swatches.js texts.js
  offset_jump.js worker_client.js)
foreach(page_file ${QUARVEL_PAGE_FILES})
  configure_file(web/${page_file} web/${page_file} COPYONLY)
endforeach()

# The tests of the stop search and of the byte source, built for WebAssembly with GoogleTest's
# own sources (Debian's googletest), so that the WebAssembly SIMD search is proven where it
# runs: tools/test_wasm.sh builds them and runs them under Node.js.
set(QUARVEL_WASM_GTEST /usr/src/googletest/googletest)
if(EXISTS ${QUARVEL_WASM_GTEST}/src/gtest-all.cc)
  add_executable(quarvel_wasm_tests EXCLUDE_FROM_ALL
    ${QUARVEL_WASM_GTEST}/src/gtest-all.cc
    ${QUARVEL_WASM_GTEST}/src/gtest_main.cc
    scan/byte_source_test.cpp
    scan/stop_search_test.cpp)
  target_include_directories(quarvel_wasm_tests SYSTEM PRIVATE
    ${QUARVEL_WASM_GTEST}/include ${QUARVEL_WASM_GTEST})
  # GoogleTest's own sources are not held to this project's warnings.
  set_source_files_properties(${QUARVEL_WASM_GTEST}/src/gtest-all.cc
    ${QUARVEL_WASM_GTEST}/src/gtest_main.cc PROPERTIES COMPILE_OPTIONS -w)
  target_link_libraries(quarvel_wasm_tests PRIVATE quarvel_report)
  target_link_options(quarvel_wasm_tests PRIVATE -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0
    -sALLOW_MEMORY_GROWTH=1)
  set_target_properties(quarvel_wasm_tests PROPERTIES
    CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
endif()

# The npm package, from the same module build.
include(${PROJECT_SOURCE_DIR}/npm/package.cmake)
