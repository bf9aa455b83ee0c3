# Judges one run of the module order check (a build, or the check itself): `expect` is PASS,
# or the text its failure must show. `what` names the run in a failure.
function(expect_outcome what rc out expect)
  # The check's message wraps long lines; compare with the spaces folded.
  string(REGEX REPLACE "[ \t\r\n]+" " " _flat "${out}")
  if(expect STREQUAL "PASS")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${what} failed where every include is in order:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "${what} passed; expected it to fail with: ${expect}")
  else()
    string(FIND "${_flat}" "${expect}" _at)
    if(_at LESS 0)
      message(FATAL_ERROR "${what} failed without naming \"${expect}\":\n${out}")
    endif()
  endif()
endfunction()
