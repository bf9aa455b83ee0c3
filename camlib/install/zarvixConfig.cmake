# find_package(zarvix) gives the imported target zarvix::zarvix: libzarvix.so with the
# include directory of <zarvix.h>.
include("${CMAKE_CURRENT_LIST_DIR}/zarvixTargets.cmake")
