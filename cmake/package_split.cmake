# The packages that each format's conventions want, read by cpack once per generator
# (CPACK_PROJECT_CONFIG_FILE, set in cmake/library.cmake):
#
#   .deb  quarvel          the programs, their manuals, completions and documents
#         libquarvel2      the shared library, named after its SONAME (libquarvel.so.2)
#         libquarvel-dev   the headers, libquarvel.a, the libquarvel.so link, the CMake package
#                          and quarvel.pc
#         python3-quarvel  the Python package, quarvel-dask and its manual
#   .rpm  quarvel          the programs
#         libquarvel2      the shared library
#         quarvel-devel    what libquarvel-dev holds
#         python3-quarvel  what the .deb of that name holds
#
# The Python package is a package of its own, not part of quarvel: it needs Python (and Dask
# for quarvel.dask and quarvel-dask), which the programs do not, and Debian names a Python
# module's package python3-NAME. Its extension holds the scan itself, so it needs no
# libquarvel2. It is in the packages when the build made it (CPACK_QUARVEL_PYTHON, set in cmake/python.cmake).
#
# Each format has its own library directory (Debian's multiarch one, lib64), installed by the
# components of its own (cmake/library.cmake); the programs' install rules name no component
# and are "Unspecified".
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENT_UNSPECIFIED_GROUP programs)
set(CPACK_COMPONENT_HEADERS_GROUP development)

string(JOIN "\n" library_description
  "The library of quarvel runs the structural scan of a GIF file in the caller's"
  "own process, over a file, a stream or bytes in memory, and hands every fact it"
  "finds (the screen, colour tables, each image and extension with its offset and"
  "data bytes, stray bytes, warnings) to the caller's listener, or writes the JSON"
  "object of quarvel-json. Read errors, truncated files and files that are not"
  "GIFs come back as results.")
set(runtime_holds "This package holds the shared library.")
string(JOIN "\n" development_holds
  "This package holds the headers, the static library, the CMake package and the"
  "pkg-config file.")

string(JOIN "\n" python_description
  "The Python package quarvel runs the structural scan of quarvel in the"
  "interpreter's own process, over a path, bytes or a file object, and gives the"
  "object that quarvel-json writes for the file as a dict; quarvel.dask reads"
  "collections into Dask bags and dataframes through fsspec, and the command"
  "quarvel-dask scans a collection on a Dask cluster into JSON Lines or CSV.")
set(python_components)
if(CPACK_QUARVEL_PYTHON)
  set(python_components python python_documents)
  set(CPACK_COMPONENT_PYTHON_GROUP python)
  set(CPACK_COMPONENT_PYTHON_DOCUMENTS_GROUP python)
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL Unspecified library_deb headers development_deb ${python_components})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quarvel)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION "structural scan of GIF files for Python\n"
      "${python_description}")
  # The extension is built for this one version of Python; dpkg-shlibdeps adds the C and C++
  # runtimes.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${CPACK_QUARVEL_PYTHON_VERSION}~), python3 (<< ${CPACK_QUARVEL_PYTHON_NEXT_VERSION})")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS
      "python3-dask, python3-distributed, python3-fsspec, python3-pandas")
  set(CPACK_COMPONENT_LIBRARY_DEB_GROUP runtime)
  set(CPACK_COMPONENT_DEVELOPMENT_DEB_GROUP development)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME quarvel)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquarvel${CPACK_QUARVEL_SOVERSION})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquarvel-dev)
  set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
      "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION "structural scan of GIF files, shared library\n"
      "${library_description}\n\n${runtime_holds}")
  string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
      "structural scan of GIF files, development files\n"
      "${library_description}\n\n${development_holds}")
  # CPack puts the one package summary before every description unless it is its own
  # default: each description here starts with its own synopsis instead.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  # ldconfig runs by the trigger, once for all the libraries a run of dpkg installs. CPack
  # would also write postinst and postrm scripts that run it, whenever it looks at the files of
  # a package that holds a shared library, which it does to make the shlibs file and to run
  # dpkg-shlibdeps. So for the runtime package it does neither: the shlibs file, which tells
  # dpkg-shlibdeps of a program linked to the library what to depend on, is made by the build
  # (cmake/library.cmake), and the package's dependencies come from dpkg-shlibdeps run here on
  # the library the build made.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/triggers
      ${CPACK_QUARVEL_SHLIBS_FILE})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
  set(shlibdeps_dir ${CPACK_TOPLEVEL_DIRECTORY}/quarvel-shlibdeps)
  file(MAKE_DIRECTORY ${shlibdeps_dir}/debian)
  file(WRITE ${shlibdeps_dir}/debian/control "")
  execute_process(COMMAND dpkg-shlibdeps -O ${CPACK_QUARVEL_SHARED_LIBRARY}
                  WORKING_DIRECTORY ${shlibdeps_dir} RESULT_VARIABLE status
                  OUTPUT_VARIABLE shlibdeps ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT shlibdeps MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps on ${CPACK_QUARVEL_SHARED_LIBRARY} failed: ${errors}")
  endif()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
      "libquarvel${CPACK_QUARVEL_SOVERSION} (= ${CPACK_PACKAGE_VERSION})")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_COMPONENTS_ALL Unspecified library_rpm headers development_rpm ${python_components})
  set(CPACK_RPM_PYTHON_PACKAGE_NAME python3-quarvel)
  set(CPACK_RPM_PYTHON_PACKAGE_SUMMARY "Structural scan of GIF files for Python")
  set(CPACK_RPM_PYTHON_PACKAGE_DESCRIPTION "${python_description}")
  set(CPACK_RPM_PYTHON_PACKAGE_REQUIRES "python(abi) = ${CPACK_QUARVEL_PYTHON_VERSION}")
  set(CPACK_COMPONENT_LIBRARY_RPM_GROUP runtime)
  set(CPACK_COMPONENT_DEVELOPMENT_RPM_GROUP development)
  set(CPACK_RPM_PROGRAMS_PACKAGE_NAME quarvel)
  set(CPACK_RPM_RUNTIME_PACKAGE_NAME libquarvel${CPACK_QUARVEL_SOVERSION})
  set(CPACK_RPM_DEVELOPMENT_PACKAGE_NAME quarvel-devel)
  set(CPACK_RPM_PROGRAMS_PACKAGE_SUMMARY "${CPACK_RPM_PACKAGE_SUMMARY}")
  set(CPACK_RPM_PROGRAMS_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_RPM_RUNTIME_PACKAGE_SUMMARY "Structural scan of GIF files, shared library")
  set(CPACK_RPM_RUNTIME_PACKAGE_DESCRIPTION "${library_description}\n\n${runtime_holds}")
  set(CPACK_RPM_DEVELOPMENT_PACKAGE_SUMMARY "Structural scan of GIF files, development files")
  set(CPACK_RPM_DEVELOPMENT_PACKAGE_DESCRIPTION "${library_description}\n\n${development_holds}")
  set(CPACK_RPM_RUNTIME_POST_INSTALL_SCRIPT_FILE ${CMAKE_CURRENT_LIST_DIR}/rpm/ldconfig)
  set(CPACK_RPM_RUNTIME_POST_UNINSTALL_SCRIPT_FILE ${CMAKE_CURRENT_LIST_DIR}/rpm/ldconfig)
  set(CPACK_RPM_DEVELOPMENT_PACKAGE_GROUP "Development/Libraries/C and C++")
  set(CPACK_RPM_DEVELOPMENT_PACKAGE_REQUIRES
      "libquarvel${CPACK_QUARVEL_SOVERSION}%{?_isa} = ${CPACK_PACKAGE_VERSION}")
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
       /usr/include /usr/lib64/cmake /usr/lib64/pkgconfig /usr/lib/cmake /usr/lib/pkgconfig)
endif()
