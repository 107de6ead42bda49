# The library: libquarvel.a and libquarvel.so.2, the headers of include/quarvel/, the CMake
# package (find_package(quarvel CONFIG): quarvel::quarvel) and quarvel.pc.
#
# Both libraries are made of the programs' own sources of the scan and the report, and lib/,
# the boundary (the virtual listener and the scans by path, stream and memory). The static one
# holds the very objects the programs link, so it costs the console program nothing; the
# shared one compiles the same sources again as position-independent code, with every symbol
# hidden but the API's.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The shared library's ABI, its SONAME libquarvel.so.N and its package libquarvelN: raised by
# hand when a change of include/quarvel/ breaks programs built against the one before, and
# only then. It moved apart from the release's major version in 1.2, when `scan_result` grew
# (a struct returned by value), while the API stayed what programs of 1.x compile against.
# The file is libquarvel.so.N.RELEASE, so that its name says both and never goes stale.
set(QUARVEL_SOVERSION 2)
set(QUARVEL_LIBRARY_VERSION ${QUARVEL_SOVERSION}.${PROJECT_VERSION})
set(CPACK_QUARVEL_SOVERSION ${QUARVEL_SOVERSION})

set(QUARVEL_LIBRARY_SOURCES lib/gate.cpp lib/json.cpp lib/library.cpp lib/listener_adapter.cpp)
configure_file(include/quarvel/version.h.in include/quarvel/version.h @ONLY)
set(QUARVEL_PUBLIC_HEADERS
  ${PROJECT_SOURCE_DIR}/include/quarvel/quarvel.h
  ${PROJECT_SOURCE_DIR}/include/quarvel/facts.h
  ${PROJECT_SOURCE_DIR}/include/quarvel/control_fields.h
  ${PROJECT_SOURCE_DIR}/include/quarvel/fatal_kinds.h
  ${PROJECT_SOURCE_DIR}/include/quarvel/finding_kinds.h
  ${PROJECT_SOURCE_DIR}/include/quarvel/gate.h
  ${PROJECT_SOURCE_DIR}/include/quarvel/limits.h
  ${PROJECT_SOURCE_DIR}/include/quarvel/warning_kinds.h
  ${PROJECT_SOURCE_DIR}/include/quarvel/json.h
  ${PROJECT_BINARY_DIR}/include/quarvel/version.h)

# The scan's, the output buffer's, the report's and the JSON writer's sources, by their paths.
set(QUARVEL_PROGRAM_LIBRARIES quarvel_scan quarvel_output quarvel_report quarvel_json)
set(QUARVEL_PROGRAM_SOURCES)
set(QUARVEL_PROGRAM_OBJECTS)
foreach(library IN LISTS QUARVEL_PROGRAM_LIBRARIES)
  get_target_property(sources ${library} SOURCES)
  list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/)
  list(APPEND QUARVEL_PROGRAM_SOURCES ${sources})
  list(APPEND QUARVEL_PROGRAM_OBJECTS $<TARGET_OBJECTS:${library}>)
endforeach()

foreach(kind static shared)
  set(target quarvel_${kind})
  if(kind STREQUAL static)
    add_library(${target} STATIC ${QUARVEL_LIBRARY_SOURCES} ${QUARVEL_PROGRAM_OBJECTS})
  else()
    add_library(${target} SHARED ${QUARVEL_LIBRARY_SOURCES} ${QUARVEL_PROGRAM_SOURCES})
    set_target_properties(${target} PROPERTIES
      VERSION ${QUARVEL_LIBRARY_VERSION} SOVERSION ${QUARVEL_SOVERSION}
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    # Both hash tables of the dynamic symbols, the GNU one that the loader uses and the SysV
    # one that older tools read (rpmlint requires it), a kilobyte or so.
    target_link_options(${target} PRIVATE LINKER:--hash-style=both)
    # Every symbol the library needs is in it or in the C and C++ runtimes. The sanitizers'
    # runtimes are the program's to bring.
    if(NOT QUARVEL_SANITIZE AND NOT QUARVEL_TSAN AND NOT QUARVEL_FUZZ)
      target_link_options(${target} PRIVATE LINKER:--no-undefined)
    endif()
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME quarvel EXPORT_NAME ${kind})
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
           $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE ${PROJECT_SOURCE_DIR})
  # The scan's own definitions (the read size), so that every file sees the same inline ones.
  target_compile_definitions(${target}
    PRIVATE $<TARGET_PROPERTY:quarvel_scan,INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_features(${target} INTERFACE cxx_std_17)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:quarvel_flags>)
endforeach()

# libquarvel.a offers no more names to bind to than libquarvel.so exports
# (cmake/localize_static.cmake). The programs link the scan's own libraries, not this one. A
# cross build, whose tests link this library, keeps it as it is.
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_LINKER AND CMAKE_OBJCOPY AND CMAKE_NM AND CMAKE_AR)
  add_dependencies(quarvel_static quarvel_shared)
  add_custom_command(TARGET quarvel_static POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:quarvel_static>
            -DSHARED=$<TARGET_FILE:quarvel_shared> -DLINKER=${CMAKE_LINKER}
            -DOBJCOPY=${CMAKE_OBJCOPY} -DNM=${CMAKE_NM} -DAR=${CMAKE_AR}
            -DWORK=${PROJECT_BINARY_DIR}/localize_static
            -P ${PROJECT_SOURCE_DIR}/cmake/localize_static.cmake
    COMMENT "libquarvel.a: its own symbols local but the API's" VERBATIM)
endif()

if(QUARVEL_TESTS)
  add_executable(quarvel_library_tests lib/library_test.cpp lib/gate_test.cpp)
  # The shared library as a caller gets it, through its exported symbols alone; a cross build
  # links its tests statically, and the static library then.
  if(CMAKE_CROSSCOMPILING)
    target_link_libraries(quarvel_library_tests PRIVATE quarvel_static)
  else()
    target_link_libraries(quarvel_library_tests PRIVATE quarvel_shared)
  endif()
  target_link_libraries(quarvel_library_tests PRIVATE quarvel_flags GTest::gtest_main)
  target_include_directories(quarvel_library_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(quarvel_library_tests PRIVATE
    QUARVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUARVEL_BINARY="$<TARGET_FILE:quarvel>"
    $<TARGET_PROPERTY:quarvel_scan,INTERFACE_COMPILE_DEFINITIONS>)
  add_dependencies(quarvel_library_tests quarvel)
  # The programs that the tests compare with run through the cross build's emulator too.
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    target_compile_definitions(quarvel_library_tests PRIVATE QUARVEL_EMULATOR="${emulator}")
  endif()
  if(TARGET quarvel-json)
    target_compile_definitions(quarvel_library_tests PRIVATE
      QUARVEL_JSON_BINARY="$<TARGET_FILE:quarvel-json>")
    add_dependencies(quarvel_library_tests quarvel-json)
  endif()
  gtest_discover_tests(quarvel_library_tests DISCOVERY_TIMEOUT 60)

  # The boundary's translation of each fact, which the library's own tests reach only through
  # a whole scan: the adapter's sources with the scan's, inside the test.
  add_executable(quarvel_adapter_tests lib/listener_adapter_test.cpp lib/listener_adapter.cpp
    lib/library.cpp)
  target_link_libraries(quarvel_adapter_tests PRIVATE ${QUARVEL_PROGRAM_LIBRARIES} quarvel_flags
    GTest::gtest_main)
  target_include_directories(quarvel_adapter_tests PRIVATE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
  gtest_discover_tests(quarvel_adapter_tests DISCOVERY_TIMEOUT 60)
endif()

# Install rules, in three layouts of the library directory: the one GNUInstallDirs gives
# `cmake --install`, and the ones of the packages (cmake/packaging.cmake), installed only for
# them: Debian's multiarch directory for the .deb files, lib64 for the .rpm files.
install(FILES ${QUARVEL_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quarvel
        COMPONENT headers)
write_basic_package_version_file(quarvelConfigVersion.cmake COMPATIBILITY SameMajorVersion)

# install_library(LIBDIR SUFFIX): the libraries, the CMake package and quarvel.pc in LIBDIR,
# in the components library${SUFFIX} (the shared library) and development${SUFFIX} (the rest).
function(install_library libdir suffix)
  set(only_by_component)
  if(suffix)
    set(only_by_component EXCLUDE_FROM_ALL)
  endif()
  # A shared library is not executable in a .deb (Debian's policy), and is in an .rpm (which
  # strips and reads only executable files).
  set(library_permissions)
  if(suffix STREQUAL _rpm)
    set(library_permissions PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  install(TARGETS quarvel_shared quarvel_static EXPORT quarvel${suffix}
    LIBRARY DESTINATION ${libdir} COMPONENT library${suffix} ${library_permissions}
            NAMELINK_COMPONENT development${suffix} ${only_by_component}
    ARCHIVE DESTINATION ${libdir} COMPONENT development${suffix} ${only_by_component})
  install(EXPORT quarvel${suffix} NAMESPACE quarvel:: FILE quarvelTargets.cmake
          DESTINATION ${libdir}/cmake/quarvel COMPONENT development${suffix} ${only_by_component})
  set(package_dir ${PROJECT_BINARY_DIR}/cmake_package${suffix})
  configure_package_config_file(cmake/quarvelConfig.cmake.in ${package_dir}/quarvelConfig.cmake
    INSTALL_DESTINATION ${libdir}/cmake/quarvel)
  install(FILES ${package_dir}/quarvelConfig.cmake
                ${PROJECT_BINARY_DIR}/quarvelConfigVersion.cmake
          DESTINATION ${libdir}/cmake/quarvel COMPONENT development${suffix} ${only_by_component})
  # A package's quarvel.pc names its own prefix; that of `cmake --install` is written when it
  # runs, with the prefix it is given.
  set(pc_libdir ${libdir})
  if(suffix)
    set(pc_prefix ${QUARVEL_PACKAGE_PREFIX})
    configure_file(cmake/quarvel.pc.in ${package_dir}/quarvel.pc @ONLY)
  else()
    set(pc_prefix @CMAKE_INSTALL_PREFIX@)
    configure_file(cmake/quarvel.pc.in ${package_dir}/quarvel.pc.in @ONLY)
    install(CODE
            "configure_file(\"${package_dir}/quarvel.pc.in\" \"${package_dir}/quarvel.pc\" @ONLY)"
            COMPONENT development)
  endif()
  install(FILES ${package_dir}/quarvel.pc DESTINATION ${libdir}/pkgconfig
          COMPONENT development${suffix} ${only_by_component})
endfunction()

# Where the packages install, as CPack's DEB and RPM generators do by default.
set(QUARVEL_PACKAGE_PREFIX /usr)
install_library(${CMAKE_INSTALL_LIBDIR} "")
if(CMAKE_LIBRARY_ARCHITECTURE)
  install_library(lib/${CMAKE_LIBRARY_ARCHITECTURE} _deb)
else()
  install_library(lib _deb)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  install_library(lib64 _rpm)
else()
  install_library(lib _rpm)
endif()

# Each package has its own copy of the copyright file and the change log.
foreach(package libquarvel${QUARVEL_SOVERSION}:library_deb libquarvel-dev:development_deb
                libquarvel${QUARVEL_SOVERSION}:library_rpm quarvel-devel:development_rpm)
  string(REPLACE ":" ";" package "${package}")
  list(GET package 1 component)
  list(GET package 0 package)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_split.cmake)
# For the runtime package's .deb (cmake/package_split.cmake): its shlibs file, and the library
# that dpkg-shlibdeps reads for its dependencies.
set(CPACK_QUARVEL_SHLIBS_FILE ${PROJECT_BINARY_DIR}/deb/shlibs)
file(CONFIGURE OUTPUT ${CPACK_QUARVEL_SHLIBS_FILE}
     CONTENT "libquarvel ${QUARVEL_SOVERSION} libquarvel${QUARVEL_SOVERSION} (= ${PROJECT_VERSION})\n")
set(CPACK_QUARVEL_SHARED_LIBRARY
    ${PROJECT_BINARY_DIR}/libquarvel.so.${QUARVEL_LIBRARY_VERSION})
