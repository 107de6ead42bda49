# The npm package `quarvel` (npm/): the scan as WebAssembly for Node.js, its JavaScript, its
# declarations and quarvel-json.js as its command, laid out in npm/quarvel/ of the build and
# packed by `npm pack` into quarvel-VERSION.tgz beside it (the target `npm_package`), which
# installs with no network and no compiler.

add_executable(quarvel_node npm/quarvel_node.cpp)
target_link_libraries(quarvel_node PRIVATE quarvel_json)
set_target_properties(quarvel_node PROPERTIES RUNTIME_OUTPUT_DIRECTORY npm/module)
# Loaded synchronously, so that scanSync works in the first tick and in every worker alike;
# no file system of emscripten's own: every byte comes through read.js.
target_link_options(quarvel_node PRIVATE
  -sENVIRONMENT=node -sMODULARIZE=1 -sEXPORT_NAME=quarvel_node_module
  -sWASM_ASYNC_COMPILATION=0 -sALLOW_MEMORY_GROWTH=1 -sFILESYSTEM=0 --no-entry
  "SHELL:--js-library ${PROJECT_SOURCE_DIR}/npm/read.js"
  "-sEXPORTED_FUNCTIONS=_quarvel_node_scan,_quarvel_node_line,_quarvel_node_line_size,\
_quarvel_node_limits,_quarvel_node_limits_error,_malloc,_free"
  "-sEXPORTED_RUNTIME_METHODS=HEAPU8,UTF8ToString")
set_property(TARGET quarvel_node APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/npm/read.js)
set_target_properties(quarvel_node PROPERTIES
  CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")

# Without npm the module is built and the package is not packed.
find_program(QUARVEL_NPM npm)
if(NOT QUARVEL_NPM)
  message(STATUS "npm not found: the npm package is not packed (tools/install_deps.sh \"npm npm\")")
  return()
endif()

set(QUARVEL_NPM_DIR ${CMAKE_CURRENT_BINARY_DIR}/npm/quarvel)
set(QUARVEL_NPM_TARBALL ${CMAKE_CURRENT_BINARY_DIR}/quarvel-${PROJECT_VERSION}.tgz)
configure_file(npm/package.json.in ${CMAKE_CURRENT_BINARY_DIR}/npm/package.json @ONLY)
set(QUARVEL_NPM_FILES index.cjs index.mjs index.d.ts index.d.cts core.cjs sources.cjs stream.cjs
  many.cjs worker.cjs README.md)
set(QUARVEL_NPM_SOURCES)
foreach(npm_file ${QUARVEL_NPM_FILES})
  list(APPEND QUARVEL_NPM_SOURCES ${PROJECT_SOURCE_DIR}/npm/${npm_file})
endforeach()

# The package's folder made afresh each time, so that a file dropped from the package leaves it.
add_custom_command(OUTPUT ${QUARVEL_NPM_TARBALL}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUARVEL_NPM_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARVEL_NPM_DIR}/wasm ${QUARVEL_NPM_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -E copy ${QUARVEL_NPM_SOURCES} ${QUARVEL_NPM_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${QUARVEL_NPM_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/npm/package.json ${QUARVEL_NPM_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/npm/bin/quarvel-json.cjs
    ${QUARVEL_NPM_DIR}/bin
  # The package is "type": "module", so emscripten's CommonJS glue goes as .cjs; each finds its
  # .wasm beside it by name.
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quarvel_node>
    ${QUARVEL_NPM_DIR}/wasm/quarvel_node.cjs
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_DIR:quarvel_node>/quarvel_node.wasm
    ${QUARVEL_NPM_DIR}/wasm
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quarvel-json>
    ${QUARVEL_NPM_DIR}/wasm/quarvel-json.cjs
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_DIR:quarvel-json>/quarvel-json.wasm
    ${QUARVEL_NPM_DIR}/wasm
  COMMAND ${QUARVEL_NPM} pack --silent --offline --pack-destination ${CMAKE_CURRENT_BINARY_DIR}
    ${QUARVEL_NPM_DIR}
  DEPENDS quarvel_node quarvel-json ${QUARVEL_NPM_SOURCES} ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/npm/bin/quarvel-json.cjs ${CMAKE_CURRENT_BINARY_DIR}/npm/package.json
  VERBATIM)
add_custom_target(npm_package ALL DEPENDS ${QUARVEL_NPM_TARBALL})

# Its tests under Node.js (npm/test/), in this build's CTest with the label `npm`: the objects
# are held against the native quarvel-json that QUARVEL_NATIVE_JSON names at run time
# (tools/test_wasm.sh gives the Linux build's), and the tarball is installed as a user would.
enable_testing()
add_test(NAME npm COMMAND node --test ${PROJECT_SOURCE_DIR}/npm/test/)
set_tests_properties(npm PROPERTIES LABELS npm ENVIRONMENT
  "QUARVEL_NPM_PACKAGE=${QUARVEL_NPM_DIR};QUARVEL_NPM_TARBALL=${QUARVEL_NPM_TARBALL}")
