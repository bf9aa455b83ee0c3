# Writes the kernel text into a C++ source, each byte combined with MASK by exclusive-or,
# so the library carries no readable program text.
#   cmake -DIN=<file.cl> -DOUT=<file.cpp> -DMASK=<0..255> -P MaskKernel.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR length "${digits} / 2")
string(REGEX MATCHALL ".." bytes "${hex}")
set(body "")
set(column 0)
foreach(b IN LISTS bytes)
  math(EXPR v "0x${b} ^ ${MASK}" OUTPUT_FORMAT HEXADECIMAL)
  string(APPEND body "${v},")
  math(EXPR column "${column} + 1")
  if(column EQUAL 16)
    string(APPEND body "\n")
    set(column 0)
  endif()
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from ocl_pipeline.cl; do not edit.\n#include <cstddef>\n\n"
"extern const unsigned char kOclKernelMasked[] = {\n${body}};\n"
"extern const std::size_t kOclKernelLength = ${length};\n"
"extern const unsigned char kOclKernelMask = ${MASK};\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
