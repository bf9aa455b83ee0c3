# One static library per module folder, one GoogleTest executable per module's tests/.
#
#   pellimo_module(<target> SOURCES <files...>
#                  [PUBLIC_DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                  [PCH <headers...>] [NO_UNITY])
#   pellimo_tests(<target> [GUI] [LIBS <targets...>] [ENV <VAR=value...>] [MAIN <library with main>]
#                 [THREAD_TESTS <files in tests/...>] [SUPPORT <files in tests/...>])
#   (MAIN replaces the headless tests' main, platform_win_testmain; GUI tests keep theirs.)
#   pellimo_bench(<name> SOURCES <files...> LIBS <targets...>)
#
# Keep PCH lists to what the module itself includes everywhere: a kitchen-sink
# precompiled header slows every TU that does not need it.

function(pellimo_module target)
  cmake_parse_arguments(M "NO_UNITY" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS;PCH" ${ARGN})
  add_library(${target} STATIC ${M_SOURCES})
  # Headers are included as "<module folder>/<Header>.h", e.g. "win/Registry.h".
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR PARENT_PATH _parent)
  target_include_directories(${target} PUBLIC ${_parent})
  target_link_libraries(${target} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  if(M_PCH)
    target_precompile_headers(${target} PRIVATE ${M_PCH})
  endif()
  if(PELLIMO_UNITY AND NOT M_NO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# Paths of this tree a test executable needs (NAME="value" ...), as macros of a header made for
# it, "TestPaths.h", which the sources that use them include. Not compile definitions: a
# definition holding a path of the tree is part of every one of the executable's compile
# commands, and CI builds a clone in another folder, so the compiler cache missed every test
# source there; now only the sources that include the header are compiled again.
function(pellimo_test_paths exe)
  get_target_property(_dir ${exe} PELLIMO_TEST_PATHS_DIR)
  if(NOT _dir)
    set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${exe}_paths)
    set_target_properties(${exe} PROPERTIES PELLIMO_TEST_PATHS_DIR ${_dir})
    file(GENERATE OUTPUT ${_dir}/TestPaths.h CONTENT
         "// This build tree's paths for the tests (made by CMake).\n#pragma once\n$<JOIN:$<TARGET_GENEX_EVAL:${exe},$<TARGET_PROPERTY:${exe},PELLIMO_TEST_PATHS>>,\n>\n")
    target_include_directories(${exe} PRIVATE ${_dir})
  endif()
  foreach(_item ${ARGN})
    string(REGEX MATCH "^([A-Za-z0-9_]+)=(.*)$" _m "${_item}")
    if(NOT _m)
      message(FATAL_ERROR "pellimo_test_paths(${exe}): not NAME=value: ${_item}")
    endif()
    set_property(TARGET ${exe} APPEND PROPERTY PELLIMO_TEST_PATHS "#define ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  endforeach()
endfunction()

function(pellimo_tests target)
  if(NOT PELLIMO_GTESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI" "MAIN" "LIBS;ENV;THREAD_TESTS;SUPPORT" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT _tests)
    return()
  endif()
  # The files named in THREAD_TESTS hold the tests that run threads of their own; they go into
  # <target>_thread_tests, built like <target>_tests, so the thread sanitizer's build compiles
  # those files and not the whole suite. Their tests keep their names (same prefix). SUPPORT
  # files hold no tests, only helpers both executables need.
  foreach(_f ${T_THREAD_TESTS} ${T_SUPPORT})
    if(NOT ${CMAKE_CURRENT_SOURCE_DIR}/tests/${_f} IN_LIST _tests)
      message(FATAL_ERROR "pellimo_tests(${target}): no test file tests/${_f}")
    endif()
  endforeach()
  set(_thread "")
  if(T_THREAD_TESTS)
    list(TRANSFORM T_THREAD_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/tests/ OUTPUT_VARIABLE _thread)
    list(REMOVE_ITEM _tests ${_thread})
    if(NOT _tests)
      message(FATAL_ERROR "pellimo_tests(${target}): every test file is a THREAD_TESTS file")
    endif()
    list(TRANSFORM T_SUPPORT PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/tests/ OUTPUT_VARIABLE _support)
    list(APPEND _thread ${_support})
  endif()
  set(exe ${target}_tests)
  add_executable(${exe} ${_tests})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  pellimo_test_paths(${exe}
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    PELLIMO_RES_DIR="${PELLIMO_RES_DIR}")
  # The test mains give every run its own settings folder, so no test sees a user's.
  # The OpenCL runtime keeps the kernels it compiled under the home folder, which is that
  # folder too: each test process compiled every kernel again (most of an OpenCL test's
  # time). One compile cache for the build tree's tests instead, keyed by kernel source,
  # options and device, so what runs is the same.
  # GDK probes GLX when it opens the display, which loads Mesa's software driver and its LLVM
  # in every GUI test process (a quarter of a short test's start); the 3-D plot's canvas
  # makes its GL context through wx's own GLX road, which this leaves alone.
  set(_env "OPENCV_OPENCL_DEVICE=disabled" "NO_AT_BRIDGE=1" "GSETTINGS_BACKEND=memory" "GDK_GL=disable"
           "PELLIMO_RES_DIR=${PELLIMO_RES_DIR}" "POCL_CACHE_DIR=${CMAKE_BINARY_DIR}/opencl-kernel-cache" ${T_ENV})
  if(T_GUI)
    target_link_libraries(${exe} PRIVATE ${target} ${T_LIBS} platform_ui_testmain GTest::gtest GTest::gmock)
    set(_props DISPLAY)
  else()
    if(NOT T_MAIN)
      set(T_MAIN platform_win_testmain)
    endif()
    target_link_libraries(${exe} PRIVATE ${target} ${T_LIBS} ${T_MAIN} GTest::gtest GTest::gmock)
    set(_props "")
  endif()
  if(PELLIMO_UNITY)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  # The address sanitizer's build optimises the code under test (cmake/Sanitizers.cmake), where
  # the suite spends its time; the tests' own sources stay unoptimised, which halves their
  # compile time (most of that build on two processors).
  set(_test_options "")
  if(ZARVIX_SANITIZE AND NOT ZARVIX_SANITIZE STREQUAL "thread" AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(_test_options -O0)
  endif()
  target_compile_options(${exe} PRIVATE ${_test_options})
  # CTest starts a test executable once per test. Position-independent, the loader first
  # rewrites every address in its tables (over 400000 in the camera models' tests) in each of
  # those few thousand processes; linked at a fixed address, the linker has done it once.
  # The sanitizer builds run each executable once and keep their default.
  if(NOT ZARVIX_SANITIZE)
    target_link_options(${exe} PRIVATE -no-pie)
  endif()
  # Discovery at test time: a build never has to run a test binary. A parameterised test
  # keeps the name it has in its executable: CTest's "pretty" names put the printed parameter
  # in place of any all-digit suffix, so the camera rows named by product id (1083, 2107)
  # showed as their decimal value or as "12-byte object <...>" and `ctest -R 1083` found none.
  gtest_discover_tests(${exe}
    TEST_PREFIX "${target}."
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  pellimo_test_properties(${exe} ENVIRONMENT "${_env}" TIMEOUT 600 ${_props})
  set(${target}_TEST_EXES ${exe} PARENT_SCOPE)
  if(NOT _thread)
    return()
  endif()
  # Everything the whole suite's executable got above; a module's own additions after this
  # call go to each of ${target}_TEST_EXES.
  set(texe ${target}_thread_tests)
  add_executable(${texe} ${_thread})
  target_compile_options(${texe} PRIVATE ${_test_options})
  foreach(_p INCLUDE_DIRECTORIES COMPILE_DEFINITIONS LINK_LIBRARIES LINK_OPTIONS UNITY_BUILD UNITY_BUILD_BATCH_SIZE)
    get_target_property(_v ${exe} ${_p})
    if(_v)
      set_property(TARGET ${texe} PROPERTY ${_p} "${_v}")
    endif()
  endforeach()
  gtest_discover_tests(${texe}
    TEST_PREFIX "${target}."
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  pellimo_test_properties(${texe} ENVIRONMENT "${_env}" TIMEOUT 600 ${_props})
  set(${target}_TEST_EXES ${exe} ${texe} PARENT_SCOPE)
endfunction()

# Sets properties on every test discovered in a GoogleTest executable. gtest_discover_tests
# passes its PROPERTIES through several list expansions, which split a list value such as
# an ENVIRONMENT of several variables and shift every later name and value; so the
# properties are set by a file CTest reads after the discovered tests.
#   pellimo_test_properties(<executable target> [ENVIRONMENT <VAR=value...>] [TIMEOUT <s>]
#                           [RESOURCE_LOCK <name>] [DISPLAY])
# DISPLAY: each test needs an X display to itself. A run that starts several displays
# (scripts/test) names them in PELLIMO_TEST_DISPLAYS and gives CTest a resource file with
# one "displays" slot per display; CTest then hands each test one of them, and GUI tests
# run side by side. Without that variable the tests share the one display of the run and
# take the lock "x11display", one after another, as CTest ignores resource groups when
# it has no resource file. (This file is read when CTest runs, so the variable counts then.)
function(pellimo_test_properties exe)
  cmake_parse_arguments(P "DISPLAY" "TIMEOUT;RESOURCE_LOCK" "ENVIRONMENT" ${ARGN})
  set(_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_properties.cmake")
  set(_content "if(DEFINED ${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES")
  if(P_ENVIRONMENT)
    string(APPEND _content " ENVIRONMENT [==[${P_ENVIRONMENT}]==]")
  endif()
  foreach(_name TIMEOUT RESOURCE_LOCK)
    if(P_${_name})
      string(APPEND _content " ${_name} ${P_${_name}}")
    endif()
  endforeach()
  string(APPEND _content ")\n")
  if(P_DISPLAY)
    string(APPEND _content "  set_tests_properties(\${${exe}_TESTS} PROPERTIES RESOURCE_GROUPS displays:1)\n"
                           "  if(NOT DEFINED ENV{PELLIMO_TEST_DISPLAYS})\n"
                           "    set_tests_properties(\${${exe}_TESTS} PROPERTIES RESOURCE_LOCK x11display)\n"
                           "  endif()\n")
  endif()
  string(APPEND _content "endif()\n")
  file(WRITE "${_file}" "${_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_file}")
endfunction()

function(pellimo_bench name)
  if(NOT PELLIMO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Adds each listed module folder that has a CMakeLists.txt, in the order given (a module
# must come after the modules it links).
function(pellimo_add_modules)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Like pellimo_add_modules for folders that are layers, lowest first:
#   pellimo_add_layers(<check target> <layer>... [FORBID <folder>...] [FORBID_USERS <folder>...])
# A layer is a module folder, or sibling folders joined by "|" ("graviel|strovid|office"):
# each may include the headers of the layers before it, never those of a later layer or of
# a sibling. FORBID names folders (from the project root, e.g. "scope") that no layer here
# includes at all. Every source and header is scanned, tests too: an include that names a
# forbidden folder, by its include prefix ("sonycmos/..." for a module folder nested in a
# later layer) or by a relative path ("../../view/..."), fails the build of the layer's
# modules with the file and line (cmake/LayerCheck.cmake). `check_target` checks them all.
# There is no list of exceptions: what two modules share moves down to the first layer below
# both (tests' helpers too, which a later layer's tests may include by a relative path).
# FORBID_USERS names trees built before this one (e.g. "platform") whose modules these layers
# may include only while those modules do not use this tree: a module folder there is forbidden
# too when one of its targets links a target made in this tree, directly or through other
# targets, or when one of its files includes a header of this tree (found through the include
# folders this tree's targets hand out, or by a relative path). Nothing names the users: they
# follow from the links and includes as they stand, worked out when the tree has been read
# (links) and at each check (includes), so a module that starts using this tree is caught
# without anyone updating a list. The file the users are written to is left in
# <check target>_USERS_FILE.
set(_PELLIMO_LAYER_CHECK ${CMAKE_CURRENT_LIST_DIR}/LayerCheck.cmake)
function(pellimo_add_layers check_target)
  cmake_parse_arguments(L "" "" "FORBID;FORBID_USERS" ${ARGN})
  set(_rows ${L_UNPARSED_ARGUMENTS})
  set(_all "")
  foreach(row ${_rows})
    string(REPLACE "|" ";" _row "${row}")
    list(APPEND _all ${_row})
  endforeach()
  pellimo_add_modules(${_all})
  file(RELATIVE_PATH _base ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  # Who uses this tree by linking is known once every target of the tree is made, at the end
  # of this folder; the file it is written to goes to every check of the tree, which adds the
  # users by include and re-runs when a file of those trees changes.
  set(_users_args "")
  set(_users_depends "")
  if(L_FORBID_USERS)
    set(_users_file ${CMAKE_CURRENT_BINARY_DIR}/${check_target}_users.cmake)
    set(_users_args -DUSERS=${_users_file})
    foreach(tree ${L_FORBID_USERS})
      if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${tree})
        message(FATAL_ERROR "pellimo_add_layers(${check_target}): no folder ${tree}")
      endif()
      file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${tree}/*.h
           ${PROJECT_SOURCE_DIR}/${tree}/*.cpp ${PROJECT_SOURCE_DIR}/${tree}/*.c)
      list(APPEND _users_depends ${_files})
    endforeach()
    list(APPEND _users_depends ${_users_file})
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _pellimo_write_tree_users [[${_users_file}]]
                              [[${CMAKE_CURRENT_SOURCE_DIR}]] ${L_FORBID_USERS})")
  endif()
  set(_checks "")
  list(LENGTH _rows _count)
  math(EXPR _last "${_count} - 1")
  foreach(i RANGE ${_last})
    list(GET _rows ${i} row)
    string(REPLACE "|" ";" _row "${row}")
    # What the layers of this row may not include: the later rows and their own siblings.
    set(_later "")
    math(EXPR _next "${i} + 1")
    if(_next LESS_EQUAL _last)
      foreach(j RANGE ${_next} ${_last})
        list(GET _rows ${j} later)
        string(REPLACE "|" ";" later "${later}")
        list(APPEND _later ${later})
      endforeach()
    endif()
    foreach(layer ${_row})
      set(_forbid ${L_FORBID})
      foreach(other ${_row} ${_later})
        if(NOT other STREQUAL layer)
          list(APPEND _forbid ${_base}/${other})
        endif()
      endforeach()
      file(GLOB_RECURSE _files CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.c)
      set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/layer_${layer}.stamp)
      string(REPLACE ";" "," _forbid_arg "${_forbid}")
      add_custom_command(OUTPUT ${_stamp}
        COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DLAYER=${_base}/${layer}
                "-DFORBID=${_forbid_arg}" ${_users_args} -DSTAMP=${_stamp}
                -P ${_PELLIMO_LAYER_CHECK}
        DEPENDS ${_files} ${_users_depends} ${_PELLIMO_LAYER_CHECK}
        COMMENT "Checking what ${_base}/${layer} includes against the module order"
        VERBATIM)
      set(_check ${check_target}_${layer})
      add_custom_target(${_check} DEPENDS ${_stamp})
      list(APPEND _checks ${_check})
      # Every target the layer's folder makes waits for its check, so a build of any of
      # them (a library, its tests) fails on a forbidden include.
      _pellimo_targets_below(${CMAKE_CURRENT_SOURCE_DIR}/${layer} _targets)
      foreach(t ${_targets})
        add_dependencies(${t} ${_check})
      endforeach()
    endforeach()
  endforeach()
  add_custom_target(${check_target} ALL DEPENDS ${_checks})
  if(L_FORBID_USERS)
    set(${check_target}_USERS_FILE ${_users_file} PARENT_SCOPE)
  endif()
endfunction()

# The targets made in a source folder and the folders it adds.
function(_pellimo_targets_below dir out)
  set(_result "")
  if(EXISTS ${dir}/CMakeLists.txt)
    get_property(_result DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${_subs})
      _pellimo_targets_below(${sub} _more)
      list(APPEND _result ${_more})
    endforeach()
  endif()
  set(${out} ${_result} PARENT_SCOPE)
endfunction()

# The first target of `tree_targets` that a target of `targets` links, directly or through
# other targets: "<target> links <tree target>" in `out`, empty when none does.
function(_pellimo_link_into targets tree_targets out)
  foreach(start ${targets})
    set(_work ${start})
    set(_seen "")
    while(_work)
      list(POP_FRONT _work t)
      if(t IN_LIST _seen OR NOT TARGET ${t})
        continue()
      endif()
      list(APPEND _seen ${t})
      get_target_property(_real ${t} ALIASED_TARGET)
      if(_real)
        set(t ${_real})
      endif()
      if(t IN_LIST tree_targets)
        set(${out} "${start} links ${t}" PARENT_SCOPE)
        return()
      endif()
      foreach(_property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(_libs ${t} ${_property})
        if(NOT _libs)
          continue()
        endif()
        foreach(lib ${_libs})
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
          # Markers of the folder a link was added from, and other generator expressions.
          if(NOT lib MATCHES "^(::@|\\$<)")
            list(APPEND _work ${lib})
          endif()
        endforeach()
      endforeach()
    endwhile()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Writes what the checks of the tree in `tree` need to find the modules of the `ARGN` trees
# that use it: the tree's include folders, those trees' module folders, and which of them link
# a target of the tree (with how). Run at the end of the tree's folder, when its targets exist.
function(_pellimo_write_tree_users file tree)
  _pellimo_targets_below(${tree} _tree_targets)
  file(RELATIVE_PATH _tree ${PROJECT_SOURCE_DIR} ${tree})
  set(_dirs "")
  foreach(t ${_tree_targets})
    get_target_property(_includes ${t} INTERFACE_INCLUDE_DIRECTORIES)
    if(NOT _includes)
      continue()
    endif()
    foreach(dir ${_includes})
      string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" dir "${dir}")
      if(dir MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(IS_PREFIX tree "${dir}" NORMALIZE _inside)
      if(_inside)
        file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${dir})
        list(APPEND _dirs "${_rel}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _dirs)
  set(_candidates "")
  set(_linked "")
  set(_how "")
  foreach(root ${ARGN})
    get_property(_modules DIRECTORY ${PROJECT_SOURCE_DIR}/${root} PROPERTY SUBDIRECTORIES)
    foreach(module ${_modules})
      file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${module})
      list(APPEND _candidates ${_rel})
      _pellimo_targets_below(${module} _targets)
      _pellimo_link_into("${_targets}" "${_tree_targets}" _link)
      if(_link)
        list(APPEND _linked ${_rel})
        list(APPEND _how "${_link}")
      endif()
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${file} @ONLY CONTENT "# Made by pellimo_add_layers for the checks of @_tree@.
set(USED_TREE [==[${_tree}]==])
set(USED_DIRS [==[${_dirs}]==])
set(CANDIDATES [==[${_candidates}]==])
set(LINKED [==[${_linked}]==])
set(LINKED_HOW [==[${_how}]==])
")
endfunction()
