# `cmake --install` puts the Python module (python/bmptrace) into the
# site-packages folder under the prefix, with a note of where the library is
# relative to it, so that `import bmptrace` loads the library installed with
# it. BMPTRACE_PYTHON_INSTALL_DIR is that folder, relative to the prefix or
# absolute; by default the interpreter's own layout under a prefix
# (lib/python3.11/site-packages), which for the prefix ~/.local is the user's
# site-packages that Python searches without being told.
find_package(Python3 COMPONENTS Interpreter QUIET)
option(BMPTRACE_INSTALL_PYTHON "Install the Python module bmptrace (needs Python 3)" ${Python3_FOUND})
if(NOT BMPTRACE_INSTALL_PYTHON)
  return()
endif()
if(NOT Python3_FOUND)
  message(FATAL_ERROR "BMPTRACE_INSTALL_PYTHON is ON but no Python 3 interpreter was found")
endif()

if(NOT DEFINED BMPTRACE_PYTHON_INSTALL_DIR)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} -c
      "import os, sysconfig; print(sysconfig.get_path('platlib', 'nt' if os.name == 'nt' else 'posix_prefix', vars={'base': '@', 'platbase': '@'})[2:].replace(os.sep, '/'))"
    OUTPUT_VARIABLE python_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE python_status)
  if(NOT python_status EQUAL 0 OR python_dir STREQUAL "")
    message(FATAL_ERROR "cannot ask ${Python3_EXECUTABLE} for its site-packages folder; set BMPTRACE_PYTHON_INSTALL_DIR")
  endif()
endif()
set(BMPTRACE_PYTHON_INSTALL_DIR "${python_dir}" CACHE PATH
  "Where cmake --install puts the Python module, relative to the prefix or absolute")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/bmptrace DESTINATION ${BMPTRACE_PYTHON_INSTALL_DIR}
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)

# The library's path relative to the module, worked out at install time, when
# the prefix is known (cmake --install --prefix).
if(WIN32)
  set(python_library_dir ${CMAKE_INSTALL_BINDIR})
  set(python_library_name $<TARGET_FILE_NAME:bmptrace>)
else()
  set(python_library_dir ${CMAKE_INSTALL_LIBDIR})
  set(python_library_name $<TARGET_SONAME_FILE_NAME:bmptrace>)
endif()
install(CODE "
  set(module_dir \"${BMPTRACE_PYTHON_INSTALL_DIR}/bmptrace\")
  set(library_dir \"${python_library_dir}\")
  foreach(dir module_dir library_dir)
    if(NOT IS_ABSOLUTE \"\${\${dir}}\")
      set(\${dir} \"\${CMAKE_INSTALL_PREFIX}/\${\${dir}}\")
    endif()
  endforeach()
  file(RELATIVE_PATH library \"\${module_dir}\" \"\${library_dir}/${python_library_name}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/python/_installed.py\"
    \"\\\"\\\"\\\"Written by cmake --install: the library installed with this module.\\\"\\\"\\\"\\nLIBRARY = \\\"\${library}\\\"\\n\")
  file(INSTALL DESTINATION \"\${module_dir}\" TYPE FILE FILES \"${PROJECT_BINARY_DIR}/python/_installed.py\")
")
