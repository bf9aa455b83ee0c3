# LLVM's linker when the system has it: GNU ld took 5-6 s of processor time for each of the
# test executables and programs (about 130 of them a build), lld under one. The three CI
# builds link everything from scratch, so this is minutes on a two-processor machine.
option(PELLIMO_LLD "Link with lld where the compiler can use it" ON)
if(PELLIMO_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld PELLIMO_HAVE_LLD)
  if(PELLIMO_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
