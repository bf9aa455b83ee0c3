# find_package(zarvix) gives the imported target zarvix::zarvix: libzarvix.so with the
# include directory of <zarvix.h>, and the threads library (callbacks come on the library's
# threads, so a program waits for them with threads of its own).
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/zarvixTargets.cmake")
