cmake_minimum_required(VERSION 3.25)
# The module order check on a small tree of its own: a build with every include in order
# passes; each planted include that breaks the order (a later layer by its prefix, a sibling,
# a later layer by a relative path, a module nested in a later layer, a forbidden tree, a
# module of an earlier tree that uses this one by a link, through another module's link, or
# by an include) makes the build of the including module fail with the file, the line number
# and the include line; a module of that earlier tree that does not use this one may be
# included.
#   -DMODULES=<cmake/Modules.cmake> -DWORK=<scratch folder> -DGENERATOR=<generator>
#   [-DMAKE_PROGRAM=<ninja or make>]

file(REMOVE_RECURSE ${WORK})
set(_src ${WORK}/src)
set(_bin ${WORK}/build)

# Fixture layout: tree/low -> tree/left | tree/right -> tree/high (which holds a module of
# its own, high/nested), and other/ which no tree/ module may include. lower/ is built before
# tree/, which hands out its interface (tree/api, in the target tree_api): lower/plain does
# not use tree/, lower/linker links tree_api, lower/wrapper links linker_module, and
# lower/includer includes tree/'s header by name.
function(put path text)
  file(WRITE ${_src}/${path} "${text}\n")
endfunction()
put(CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(layer_fixture LANGUAGES NONE)
include(${MODULES})
add_subdirectory(other)
add_subdirectory(lower)
add_subdirectory(tree)")
put(other/CMakeLists.txt "add_custom_target(other_module)")
put(other/Other.h "#pragma once")
put(lower/CMakeLists.txt "pellimo_add_layers(lower_order \"plain|linker|includer\" wrapper)")
foreach(m plain includer)
  put(lower/${m}/CMakeLists.txt "add_custom_target(${m}_module)")
  put(lower/${m}/Header.h "#pragma once")
endforeach()
put(lower/includer/Includer.cpp "#include \"includer/Header.h\"\n#include \"Api.h\"")
put(lower/linker/CMakeLists.txt "add_library(linker_module INTERFACE)
target_link_libraries(linker_module INTERFACE tree_api)")
put(lower/linker/Header.h "#pragma once")
put(lower/wrapper/CMakeLists.txt "add_library(wrapper_module INTERFACE)
target_link_libraries(wrapper_module INTERFACE linker_module)")
put(lower/wrapper/Header.h "#pragma once")
put(tree/api/Api.h "#pragma once")
put(tree/CMakeLists.txt "add_library(tree_api INTERFACE)
target_include_directories(tree_api INTERFACE \${CMAKE_CURRENT_SOURCE_DIR}/api)
pellimo_add_layers(fixture_order low \"left|right\" high FORBID other FORBID_USERS lower)")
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

include(${CMAKE_CURRENT_LIST_DIR}/CheckOutcome.cmake)
# Builds `target`; `expect` is PASS, or the text the failure must show.
function(build target expect)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${_bin} --target ${target}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  expect_outcome("building ${target}" "${_rc}" "${_out}" "${expect}")
endfunction()

build(all PASS)

# Each case: the file to plant into, the include, the target whose build must fail (PASS: the
# build passes), and what the failure names.
set(_cases
  "tree/low/Low.cpp|#include \"high/Header.h\"|low_module|tree/low/Low.cpp:3: #include \"high/Header.h\" (tree/high)"
  "tree/left/Left.cpp|#include \"right/Header.h\"|left_module|tree/left/Left.cpp:4: #include \"right/Header.h\" (tree/right)"
  "tree/low/tests/LowTests.cpp|#include \"../../left/Header.h\"|low_module|tree/low/tests/LowTests.cpp:2: #include \"../../left/Header.h\" (tree/left)"
  "tree/right/Right.cpp|#include <nested/Header.h>|right_module|tree/right/Right.cpp:2: #include <nested/Header.h> (tree/high/nested)"
  "tree/high/nested/Nested.h|#include \"other/Other.h\"|high_nested_module|tree/high/nested/Nested.h:1: #include \"other/Other.h\" (other)"
  "tree/low/Low.cpp|#include \"linker/Header.h\"|low_module|tree/low/Low.cpp:3: #include \"linker/Header.h\" (lower/linker, which uses tree: linker_module links tree_api)"
  "tree/high/High.cpp|#include \"wrapper/Header.h\"|high_module|tree/high/High.cpp:4: #include \"wrapper/Header.h\" (lower/wrapper, which uses tree: wrapper_module links tree_api)"
  "tree/right/Right.cpp|#include \"../../lower/includer/Header.h\"|right_module|tree/right/Right.cpp:2: #include \"../../lower/includer/Header.h\" (lower/includer, which uses tree: lower/includer/Includer.cpp:2 includes Api.h)"
  "tree/left/Left.cpp|#include \"plain/Header.h\"|PASS|")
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
  if(_target STREQUAL "PASS")
    build(all PASS)
  else()
    build(${_target} "${_names}")
    build(all "${_names}")
  endif()
  if(_before STREQUAL "")
    file(REMOVE ${_path})
  else()
    file(WRITE ${_path} "${_before}")
  endif()
  # A new file needs the globs looked at again before the tree builds clean.
  build(all PASS)
endforeach()
file(REMOVE_RECURSE ${WORK})
