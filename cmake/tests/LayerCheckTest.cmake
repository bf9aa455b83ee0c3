cmake_minimum_required(VERSION 3.25)
# The module order check on a small tree of its own: a build with every include in order
# passes; each planted include that breaks the order (a later layer by its prefix, a sibling,
# a later layer by a relative path, a module nested in a later layer, a forbidden tree) makes
# the build of the including module fail with the file and the include line.
#   -DMODULES=<cmake/Modules.cmake> -DWORK=<scratch folder> -DGENERATOR=<generator>
#   [-DMAKE_PROGRAM=<ninja or make>]

file(REMOVE_RECURSE ${WORK})
set(_src ${WORK}/src)
set(_bin ${WORK}/build)

# Fixture layout: tree/low -> tree/left | tree/right -> tree/high (which holds a module of
# its own, high/nested), and other/ which no tree/ module may include.
function(put path text)
  file(WRITE ${_src}/${path} "${text}\n")
endfunction()
put(CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(layer_fixture LANGUAGES NONE)
include(${MODULES})
add_subdirectory(other)
add_subdirectory(tree)")
put(other/CMakeLists.txt "add_custom_target(other_module)")
put(other/Other.h "#pragma once")
put(tree/CMakeLists.txt "pellimo_add_layers(fixture_order low \"left|right\" high FORBID other)")
foreach(m low left right high high/nested)
  string(REPLACE "/" "_" _t ${m})
  put(tree/${m}/CMakeLists.txt "add_custom_target(${_t}_module)")
  put(tree/${m}/Header.h "#pragma once")
endforeach()
put(tree/high/CMakeLists.txt "add_custom_target(high_module)\nadd_subdirectory(nested)")
put(tree/low/Low.cpp "#include \"low/Header.h\"\n#include <vector>")
put(tree/low/tests/LowTests.cpp "#include \"low/Header.h\"")
put(tree/left/Left.cpp "#include \"left/Header.h\"\n#include \"low/Header.h\"\n#include \"../low/Header.h\"")
put(tree/right/Right.cpp "#include \"low/Header.h\"")
put(tree/high/High.cpp "#include \"left/Header.h\"\n#include \"right/Header.h\"\n#include \"nested/Header.h\"")

set(_configure ${CMAKE_COMMAND} -S ${_src} -B ${_bin} -G ${GENERATOR})
if(MAKE_PROGRAM)
  list(APPEND _configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
execute_process(COMMAND ${_configure} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the fixture does not configure:\n${_out}")
endif()

# Builds `target`; `expect` is PASS, or the text the failure must show.
function(build target expect)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${_bin} --target ${target}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  # The check's message wraps long lines; compare with the spaces folded.
  string(REGEX REPLACE "[ \t\r\n]+" " " _flat "${_out}")
  if(expect STREQUAL "PASS")
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "building ${target} failed on a tree in order:\n${_out}")
    endif()
  elseif(_rc EQUAL 0)
    message(FATAL_ERROR "building ${target} passed; expected it to fail with: ${expect}")
  else()
    string(FIND "${_flat}" "${expect}" _at)
    if(_at LESS 0)
      message(FATAL_ERROR "building ${target} failed without naming \"${expect}\":\n${_out}")
    endif()
  endif()
endfunction()

build(all PASS)

# Each case: the file to plant into, the include, the target whose build must fail, and what
# the failure names.
set(_cases
  "tree/low/Low.cpp|#include \"high/Header.h\"|low_module|tree/low/Low.cpp: #include \"high/Header.h\" (tree/high)"
  "tree/left/Left.cpp|#include \"right/Header.h\"|left_module|tree/left/Left.cpp: #include \"right/Header.h\" (tree/right)"
  "tree/low/tests/LowTests.cpp|#include \"../../left/Header.h\"|low_module|tree/low/tests/LowTests.cpp: #include \"../../left/Header.h\" (tree/left)"
  "tree/right/Right.cpp|#include <nested/Header.h>|right_module|tree/right/Right.cpp: #include <nested/Header.h> (tree/high/nested)"
  "tree/high/nested/Nested.h|#include \"other/Other.h\"|high_nested_module|tree/high/nested/Nested.h: #include \"other/Other.h\" (other)")
foreach(case ${_cases})
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 _file)
  list(GET case 1 _line)
  list(GET case 2 _target)
  list(GET case 3 _names)
  set(_path ${_src}/${_file})
  set(_before "")
  if(EXISTS ${_path})
    file(READ ${_path} _before)
  endif()
  file(WRITE ${_path} "${_before}${_line}\n")
  build(${_target} "${_names}")
  build(all "${_names}")
  if(_before STREQUAL "")
    file(REMOVE ${_path})
  else()
    file(WRITE ${_path} "${_before}")
  endif()
  # A new file needs the globs looked at again before the tree builds clean.
  build(all PASS)
endforeach()
file(REMOVE_RECURSE ${WORK})
