cmake_minimum_required(VERSION 3.25)
# The command number check on a small tree of its own: a tree that names its commands passes
# (the table itself, tests, and numbers that only contain the digits are left alone); each bare
# number planted into a source, also one ending a sentence or a range, fails with that file and
# line.
#   -DCHECK=<cmake/CommandIdCheck.cmake> -DWORK=<scratch folder>

file(REMOVE_RECURSE ${WORK})
set(_src ${WORK}/src)

function(put path text)
  file(WRITE ${_src}/${path} "${text}")
endfunction()
put(scope/res/CommandIds.h "namespace cmd {\nconstexpr int Crop = 30902, Diagnose = 31055;\n}\n")
put(scope/view/View.cpp [=[#include "res/CommandIds.h"
// [Crop] runs on the picture; its semicolon; stays one line.
int Crop() { return cmd::Crop; }
int Other() { return 0x31000 + 131000 + id_31000 + 31000u; }
double Scale() { return 3.31000 + 31000.5; }
]=])
put(scope/view/tests/ViewTests.cpp "int a = 30902;\n")
put(scope/shell/tests/data/Table.h "int b = 31055;\n")

# Runs the check; `expect` is PASS, or the text the failure must show.
function(check expect)
  file(REMOVE ${WORK}/stamp)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${_src} -DDIR=scope -DTABLE=scope/res/CommandIds.h
                          -DSTAMP=${WORK}/stamp -P ${CHECK}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  string(REGEX REPLACE "[ \t\r\n]+" " " _flat "${_out}")
  if(expect STREQUAL "PASS")
    if(NOT _rc EQUAL 0 OR NOT EXISTS ${WORK}/stamp)
      message(FATAL_ERROR "the check failed on a tree that names its commands:\n${_out}")
    endif()
  elseif(_rc EQUAL 0 OR EXISTS ${WORK}/stamp)
    message(FATAL_ERROR "the check passed; expected it to fail with: ${expect}")
  else()
    string(FIND "${_flat}" "${expect}" _at)
    if(_at LESS 0)
      message(FATAL_ERROR "the check failed without naming \"${expect}\":\n${_out}")
    endif()
  endif()
endfunction()

check(PASS)

# Each case: the file to plant into (a new one or one that exists), the line added at its end,
# and what the failure names (file:line: the line).
set(_cases
  "scope/view/View.cpp|    if (id == 30902) RunCrop()|scope/view/View.cpp:6: if (id == 30902) RunCrop()"
  "scope/view/View.h|// Diagnose (31055) shows the report.|scope/view/View.h:1: // Diagnose (31055) shows the report."
  "scope/shell/Main.cpp|32999|scope/shell/Main.cpp:1: 32999"
  "scope/view/View.h|// Start/Pause 31246.|scope/view/View.h:1: // Start/Pause 31246."
  "scope/view/View.h|// the watermark (31049..31052)|scope/view/View.h:1: // the watermark (31049..31052)"
  "scope/shell/testsuite/Run.cpp|case 30000:|scope/shell/testsuite/Run.cpp:1: case 30000:")
foreach(case ${_cases})
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 _file)
  list(GET case 1 _line)
  list(GET case 2 _names)
  set(_path ${_src}/${_file})
  set(_before "")
  if(EXISTS ${_path})
    file(READ ${_path} _before)
  endif()
  file(WRITE ${_path} "${_before}${_line}\n")
  check("${_names}")
  if(_before STREQUAL "")
    file(REMOVE ${_path})
  else()
    file(WRITE ${_path} "${_before}")
  endif()
  check(PASS)
endforeach()
file(REMOVE_RECURSE ${WORK})
