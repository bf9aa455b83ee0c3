cmake_minimum_required(VERSION 3.25)
# Fails when a source of DIR (tests' folders left out) holds a bare number of the program's
# command range (30000-32999) outside the command table, naming each file and line: the table
# gives every command its one name, and a number written elsewhere is how one command came to be
# spelled several ways.
#   -DROOT=<project root> -DDIR=<folder> -DTABLE=<the table's file> [-DSTAMP=<file to touch>]
# DIR and TABLE are given from ROOT. A number is bare when no letter, digit or underscore touches
# it and it is no part of a decimal (so 0x31000, 131000, 3.31000 and 31000.5 are other numbers,
# while a sentence may end on one: "31000." is bare).

set(_bare "(^|[^0-9A-Za-z_.]|[^0-9]\\.)3[0-2][0-9][0-9][0-9]([^0-9A-Za-z_.]|\\.[^0-9]|\\.?$)")
file(GLOB_RECURSE _files ${ROOT}/${DIR}/*.h ${ROOT}/${DIR}/*.cpp ${ROOT}/${DIR}/*.c)
list(SORT _files)
set(_bad "")
foreach(f ${_files})
  file(RELATIVE_PATH _rel ${ROOT} ${f})
  if(_rel STREQUAL TABLE OR _rel MATCHES "(^|/)tests/")
    continue()
  endif()
  file(STRINGS ${f} _hits REGEX "${_bare}")
  if(NOT _hits)
    continue()
  endif()
  # Only a file with a hit is read line by line, for the line numbers; the list separator and
  # brackets are masked so every line stays one element.
  file(READ ${f} _text)
  string(REPLACE ";" "<sc>" _text "${_text}")
  string(REPLACE "[" "<lb>" _text "${_text}")
  string(REPLACE "]" "<rb>" _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")
  set(_number 0)
  foreach(_line IN LISTS _lines)
    math(EXPR _number "${_number} + 1")
    if(_line MATCHES "${_bare}")
      string(STRIP "${_line}" _line)
      list(APPEND _bad "  ${_rel}:${_number}: ${_line}")
    endif()
  endforeach()
endforeach()
if(_bad)
  list(JOIN _bad "\n" _bad)
  string(REPLACE "<sc>" ";" _bad "${_bad}")
  string(REPLACE "<lb>" "[" _bad "${_bad}")
  string(REPLACE "<rb>" "]" _bad "${_bad}")
  message(FATAL_ERROR "a bare command number outside ${TABLE}; name it from the table:\n${_bad}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
