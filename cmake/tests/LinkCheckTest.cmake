# The link check on a small tree of its own: a target whose links stay below the forbidden
# ones configures; one that reaches a forbidden library through another library's interface
# fails the configure and names the chain, whether the library is a target or a file or flag
# that only its name gives away (a toolkit's).
#   -DLINKCHECK=<cmake/LinkCheck.cmake> -DWORK=<scratch folder> -DGENERATOR=<generator>
#   [-DMAKE_PROGRAM=<ninja or make>]

file(REMOVE_RECURSE ${WORK})

# Configures a tree whose `tool` links `links` (top links low, which links `lowLinks`);
# `expect` is PASS or the text the failure must show.
function(configure name lowLinks expect)
  set(_src ${WORK}/${name}/src)
  file(WRITE ${_src}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(link_fixture LANGUAGES NONE)
include(${LINKCHECK})
add_library(window INTERFACE)
add_library(low INTERFACE)
target_link_libraries(low INTERFACE ${lowLinks})
add_library(top INTERFACE)
target_link_libraries(top INTERFACE $<LINK_ONLY:low>)
add_library(alias::top ALIAS top)
add_library(tool INTERFACE)
target_link_libraries(tool INTERFACE alias::top)
pellimo_forbid_links(tool FORBID window FORBID_MATCHING \"^-lkit_\" \"/libkit_\")
")
  set(_configure ${CMAKE_COMMAND} -S ${_src} -B ${WORK}/${name}/build -G ${GENERATOR})
  if(MAKE_PROGRAM)
    list(APPEND _configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
  endif()
  execute_process(COMMAND ${_configure} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(expect STREQUAL "PASS")
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "${name}: the check refused links that stay below:\n${_out}")
    endif()
  else()
    string(REPLACE "\n" " " _flat "${_out}")
    string(REGEX REPLACE "  +" " " _flat "${_flat}")
    if(_rc EQUAL 0 OR NOT _flat MATCHES "${expect}")
      message(FATAL_ERROR "${name}: expected a failure showing \"${expect}\", got (${_rc}):\n${_out}")
    endif()
  endif()
endfunction()

configure(below "m" PASS)
configure(otherFlags "-lm;-pthread;/usr/lib/libz.so" PASS)
configure(flag "-lkit_core" "tool links -lkit_core, which it may not: tool -> alias::top -> top -> low -> -lkit_core")
configure(file "/usr/lib/libkit_base.so" "tool links /usr/lib/libkit_base.so, which it may not: tool -> alias::top -> top -> low -> /usr/lib/libkit_base.so")
configure(through "window" "tool links window, which it may not: tool -> alias::top -> top -> low -> window")
