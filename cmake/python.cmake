# The Python package quarvel (python/): the extension _quarvel over the library's JSON lines,
# built with Debian's pybind11, and the pure-Python modules beside it (quarvel, quarvel.dask,
# the command quarvel-dask). The build lays the whole package out in build/.../python/quarvel,
# where the tests import it; `cmake --install` puts it in PREFIX/lib/python3/dist-packages,
# where Debian's Python looks for modules, so a prefix of /usr serves the system's Python.
#
# The extension compiles the library's sources into itself, as position-independent code,
# rather than linking libquarvel.so: an interpreter loads it from any prefix without a search
# path for the shared library, and python3-quarvel needs no libquarvel2.
option(QUARVEL_PYTHON "Build the Python package quarvel (pybind11, Python 3)" ON)

set(QUARVEL_PYTHON_BUILT OFF)
# A sanitized module cannot load into an interpreter that was not started with the sanitizers'
# runtime, and a cross build has no interpreter of its target to run it in.
if(QUARVEL_PYTHON AND NOT CMAKE_CROSSCOMPILING AND NOT QUARVEL_SANITIZE AND NOT QUARVEL_FUZZ)
  # Debian's interpreter, which loads Debian's modules (pytest, Dask); not whichever python3
  # comes first on PATH.
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module)
  if(Python3_FOUND)
    find_package(pybind11 2.6 CONFIG QUIET)
  endif()
  if(Python3_FOUND AND pybind11_FOUND)
    set(QUARVEL_PYTHON_BUILT ON)
    # For the packages' dependencies: the extension loads into this version alone.
    # (CPACK_ variables reach cmake/package_split.cmake, which cpack reads.)
    set(CPACK_QUARVEL_PYTHON ON)
    set(CPACK_QUARVEL_PYTHON_VERSION ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
    math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
    set(CPACK_QUARVEL_PYTHON_NEXT_VERSION ${Python3_VERSION_MAJOR}.${next_minor})
  else()
    message(STATUS "No Python 3 with its headers and pybind11: the Python package is not built")
  endif()
endif()

if(QUARVEL_PYTHON_BUILT)
  set(QUARVEL_PYTHON_PACKAGE_DIR ${PROJECT_BINARY_DIR}/python/quarvel)
  # NO_EXTRAS: no link-time optimisation and no strip of pybind11's own choosing; the package
  # build strips as it strips everything.
  # And quarvel-json's front end: its walk, for quarvel-dask's client, with the line of what it
  # cannot read, and its whole command, for `python3 -m quarvel`.
  get_target_property(collection_sources quarvel_collection SOURCES)
  list(TRANSFORM collection_sources PREPEND ${PROJECT_SOURCE_DIR}/ REGEX "^[^/]")
  pybind11_add_module(_quarvel MODULE NO_EXTRAS python/_quarvel.cpp python/error_line.cpp
    python/flat_rows.cpp
    ${QUARVEL_LIBRARY_SOURCES} ${QUARVEL_PROGRAM_SOURCES} ${collection_sources})
  set_target_properties(_quarvel PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QUARVEL_PYTHON_PACKAGE_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(_quarvel PRIVATE
    ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
  target_compile_definitions(_quarvel
    PRIVATE $<TARGET_PROPERTY:quarvel_scan,INTERFACE_COMPILE_DEFINITIONS>
            QUARVEL_VERSION="${PROJECT_VERSION}")
  target_link_libraries(_quarvel PRIVATE quarvel_flags Threads::Threads)

  # The pure-Python files, copied beside the extension whenever they change.
  set(QUARVEL_PYTHON_FILES __init__.py __init__.pyi __main__.py dask.py dask.pyi _command.py
      _cluster.py _flat.py _partitions.py _run_directory.py _statuses.py py.typed)
  set(copied)
  foreach(file IN LISTS QUARVEL_PYTHON_FILES)
    add_custom_command(OUTPUT ${QUARVEL_PYTHON_PACKAGE_DIR}/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/python/quarvel/${file}
              ${QUARVEL_PYTHON_PACKAGE_DIR}/${file}
      DEPENDS ${PROJECT_SOURCE_DIR}/python/quarvel/${file} VERBATIM)
    list(APPEND copied ${QUARVEL_PYTHON_PACKAGE_DIR}/${file})
  endforeach()
  # The command as the build runs it: the build's interpreter, the build's package.
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/quarvel-dask CONTENT [[
#!@Python3_EXECUTABLE@
import sys
sys.path.insert(0, "@PROJECT_BINARY_DIR@/python")
if __name__ == "__main__":
    from quarvel._command import main
    sys.exit(main())
]] @ONLY)
  file(CHMOD ${PROJECT_BINARY_DIR}/quarvel-dask
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                   WORLD_EXECUTE)
  add_custom_target(quarvel_python ALL DEPENDS ${copied})
  add_dependencies(_quarvel quarvel_python)

  configure_file(python/quarvel-dask.1 quarvel-dask.1 @ONLY)
  add_custom_command(OUTPUT quarvel-dask.1.gz
    COMMAND gzip -9n -c quarvel-dask.1 > quarvel-dask.1.gz
    DEPENDS ${PROJECT_BINARY_DIR}/quarvel-dask.1 VERBATIM)
  add_custom_target(quarvel_dask_manual ALL DEPENDS quarvel-dask.1.gz)

  # The installed command finds the package beside itself, in PREFIX/lib/python3/dist-packages,
  # which the system's Python reads for a prefix of /usr only.
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/installed/quarvel-dask CONTENT [[
#!@Python3_EXECUTABLE@
import os
import sys
if __name__ == "__main__":
    here = os.path.dirname(os.path.realpath(__file__))
    package = os.path.join(os.path.dirname(here), "lib", "python3", "dist-packages")
    if os.path.isdir(os.path.join(package, "quarvel")) and package not in sys.path:
        sys.path.insert(0, package)
    from quarvel._command import main
    sys.exit(main())
]] @ONLY)
  set(QUARVEL_PYTHON_DIR lib/python3/dist-packages/quarvel)
  install(TARGETS _quarvel LIBRARY DESTINATION ${QUARVEL_PYTHON_DIR} COMPONENT python)
  list(TRANSFORM QUARVEL_PYTHON_FILES PREPEND ${PROJECT_SOURCE_DIR}/python/quarvel/
       OUTPUT_VARIABLE python_sources)
  install(FILES ${python_sources} DESTINATION ${QUARVEL_PYTHON_DIR} COMPONENT python)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/installed/quarvel-dask
          DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT python)
  install(FILES ${PROJECT_BINARY_DIR}/quarvel-dask.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT python)
  # The package python3-quarvel has its own copy of the copyright file and the change log.
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-quarvel
          COMPONENT python_documents EXCLUDE_FROM_ALL)

  if(QUARVEL_TESTS)
    find_program(QUARVEL_GROFF groff)
    if(QUARVEL_GROFF)
      add_test(NAME man_page_dask
               COMMAND ${QUARVEL_GROFF} -ww -man -z ${PROJECT_BINARY_DIR}/quarvel-dask.1)
      set_tests_properties(man_page_dask PROPERTIES FAIL_REGULAR_EXPRESSION ".")
    endif()
  endif()
  if(QUARVEL_TESTS AND TARGET quarvel-json)
    # Debian's pytest in Debian's interpreter; the tests skip what needs a package not there.
    add_test(NAME python COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider
             -m "not slow and not install" ${PROJECT_SOURCE_DIR}/python/tests)
    set_tests_properties(python PROPERTIES
      ENVIRONMENT "PYTHONPATH=${PROJECT_BINARY_DIR}/python;QUARVEL_JSON=$<TARGET_FILE:quarvel-json>;QUARVEL_DASK=${PROJECT_BINARY_DIR}/quarvel-dask;QUARVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      TIMEOUT 600)
    # pip's route (pyproject.toml, setup.py): a venv, pip install and pip wheel of the source
    # tree, the installed package used, then uninstalled. setup.py takes this build's extension
    # (QUARVEL_BUILD_DIR) instead of building another; the venvs and wheels stay under this
    # build.
    # And apart, labelled slow, pip's build of the extension from nothing, as a user's is.
    foreach(kind IN ITEMS install install_fresh)
      if(kind STREQUAL install)
        set(chosen "install and not slow")
        set(labels pip)
      else()
        set(chosen "install and slow")
        set(labels "pip;slow")
      endif()
      add_test(NAME python_${kind} COMMAND ${Python3_EXECUTABLE} -m pytest -q
               -p no:cacheprovider -m "${chosen}" --basetemp=${PROJECT_BINARY_DIR}/python_${kind}
               ${PROJECT_SOURCE_DIR}/python/tests/test_install.py)
      set_tests_properties(python_${kind} PROPERTIES
        LABELS "${labels}"
        ENVIRONMENT "QUARVEL_JSON=$<TARGET_FILE:quarvel-json>;QUARVEL_BUILD_DIR=${PROJECT_BINARY_DIR};QUARVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
        TIMEOUT 600)
    endforeach()
  endif()
endif()
