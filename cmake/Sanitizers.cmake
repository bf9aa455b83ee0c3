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
