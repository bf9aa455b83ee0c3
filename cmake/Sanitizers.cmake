if(ZARVIX_SANITIZE)
  if(ZARVIX_SANITIZE STREQUAL "thread")
    set(_san -fsanitize=thread)
  elseif(ZARVIX_SANITIZE STREQUAL "address,undefined" OR ZARVIX_SANITIZE STREQUAL "address"
         OR ZARVIX_SANITIZE STREQUAL "undefined")
    set(_san -fsanitize=${ZARVIX_SANITIZE} -fno-sanitize-recover=undefined)
  else()
    message(FATAL_ERROR "ZARVIX_SANITIZE must be address,undefined or thread, not '${ZARVIX_SANITIZE}'")
  endif()
  add_compile_options(${_san} -fno-omit-frame-pointer)
  # The sanitized suite streams simulated cameras frame by frame; unoptimised, it takes
  # twice as long, and -O1 still keeps the reports' stacks readable.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT ZARVIX_SANITIZE STREQUAL "thread")
    add_compile_options(-O1)
  endif()
  add_link_options(${_san})
  message(STATUS "Sanitizers: ${ZARVIX_SANITIZE}")
endif()

# The camera library and the simulated cameras fill, pattern and convert whole frames in
# nearly every test of theirs and of the live views. Unoptimised, those tests spend most of
# their time in per-element loops (a frame-sized table's zero fill, the simulated pattern
# rows), once per test process. -Og keeps variables and lines for the debugger. The
# sanitizer builds choose their level above.
set(PELLIMO_FRAME_CODE_OPTIONS "")
if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT ZARVIX_SANITIZE)
  set(PELLIMO_FRAME_CODE_OPTIONS -Og)
endif()

# Files of glue the suite barely runs but that are costly to optimise under the address
# sanitizer: a camera family's camera classes, one instance of the slot template a model
# (over a hundred in one file), took two minutes to compile at -O1 and 40 s at -O0, the
# longest compiles of that build. A file given options of its own leaves the unity batch.
function(pellimo_unoptimised_under_asan)
  if(ZARVIX_SANITIZE AND NOT ZARVIX_SANITIZE STREQUAL "thread" AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O0)
  endif()
endfunction()
