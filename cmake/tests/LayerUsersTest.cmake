cmake_minimum_required(VERSION 3.25)
# The check the build runs on camlib/pipeline, with the users of the camera library this build
# found, run on a tree that holds the real platform modules and the library's interface beside
# a pipeline file of one include: an include of a platform module that does not use the library
# passes, one of the capture layer (which does) fails naming the file, the line and why.
#   -DSOURCE=<project root> -DUSERS=<the users file of camlib's checks> -DWORK=<scratch folder>

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/camlib/pipeline)
file(CREATE_LINK ${SOURCE}/platform ${WORK}/platform SYMBOLIC)
file(CREATE_LINK ${SOURCE}/camlib/include ${WORK}/camlib/include SYMBOLIC)

include(${CMAKE_CURRENT_LIST_DIR}/CheckOutcome.cmake)
# Each case: the pipeline file's lines ("|" between them), and PASS or what the failure names.
set(_cases
  "#include \"win/WinTypes.h\"|PASS"
  "#include \"win/WinTypes.h\"|#include \"strovid/Strovid.h\"|camlib/pipeline/Planted.cpp:2: #include \"strovid/Strovid.h\" (platform/strovid, which uses camlib: platform_strovid links zarvix_headers)")
foreach(case ${_cases})
  string(REPLACE "|" ";" case "${case}")
  list(POP_BACK case _expect)
  string(REPLACE ";" "\n" _text "${case}")
  file(WRITE ${WORK}/camlib/pipeline/Planted.cpp "${_text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DLAYER=camlib/pipeline -DUSERS=${USERS}
                          -P ${CMAKE_CURRENT_LIST_DIR}/../LayerCheck.cmake
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  expect_outcome("the check of \"${_text}\"" "${_rc}" "${_out}" "${_expect}")
endforeach()
file(REMOVE_RECURSE ${WORK})
