# Every dependency is found once, here, and offered as a dep:: target whose headers
# are system headers (no warnings from them under -Wall -Wextra).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

function(_dep_interface name)
  add_library(dep_${name} INTERFACE)
  add_library(dep::${name} ALIAS dep_${name})
endfunction()

# wxWidgets: FindwxWidgets in CMake 3.25 has no imported target.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS gl propgrid aui adv html core base)
_dep_interface(wx)
target_include_directories(dep_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(dep_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(dep_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(dep_wx INTERFACE ${wxWidgets_LIBRARIES})

find_package(OpenCV 4.6 REQUIRED COMPONENTS core imgproc imgcodecs videoio features2d flann
  calib3d stitching photo video xphoto)
_dep_interface(opencv)
target_include_directories(dep_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
# The image-file and video modules bring about two hundred libraries of their own (video back
# ends, geodata readers) into a process, a quarter of a second at every start. Only the module
# loaded on first use (win/OpenCvFiles.h) and programs that call them directly link them.
set(_opencv_files opencv_imgcodecs opencv_videoio)
set(_opencv_rest ${OpenCV_LIBS})
list(REMOVE_ITEM _opencv_rest ${_opencv_files})
target_link_libraries(dep_opencv INTERFACE ${_opencv_rest})
_dep_interface(opencv_files)
target_link_libraries(dep_opencv_files INTERFACE dep_opencv ${_opencv_files})
# Each half alone: the image codecs' module loads without the video back ends, and the video
# module (with FFmpeg) without the image codecs' geodata readers.
_dep_interface(opencv_images)
target_link_libraries(dep_opencv_images INTERFACE dep_opencv opencv_imgcodecs)
_dep_interface(opencv_video)
target_link_libraries(dep_opencv_video INTERFACE dep_opencv opencv_videoio)

pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
find_library(FFTW3F_THREADS_LIB fftw3f_threads REQUIRED)
_dep_interface(fftw)
target_link_libraries(dep_fftw INTERFACE PkgConfig::FFTW3F ${FFTW3F_THREADS_LIB})

# OpenGL: the 3-D surface plot draws through wx's GL canvas.
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
_dep_interface(opengl)
target_link_libraries(dep_opengl INTERFACE OpenGL::GL)

pkg_check_modules(CFITSIO REQUIRED IMPORTED_TARGET cfitsio)
pkg_check_modules(LBFGS REQUIRED IMPORTED_TARGET liblbfgs)
pkg_check_modules(XLSXW REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# libxml2 reads written documents back in tests.
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-libusb)
pkg_check_modules(SANE REQUIRED IMPORTED_TARGET sane-backends)
pkg_check_modules(V4L2 REQUIRED IMPORTED_TARGET libv4l2)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
# GLib (present with wx's GTK) serves as the reference MD5 in tests and benchmarks; GIO
# moves the browser's deleted files to the trash.
pkg_check_modules(GLIB2 REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
# libsodium checks the updater's signatures.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
foreach(pair cfitsio:CFITSIO lbfgs:LBFGS xlsxwriter:XLSXW minizip:MINIZIP libxml2:LIBXML2 usb:LIBUSB
             hidapi:HIDAPI sane:SANE v4l2:V4L2 udev:UDEV exiv2:EXIV2
             glib:GLIB2 sodium:SODIUM)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 dep)
  list(GET parts 1 pc)
  _dep_interface(${dep})
  target_include_directories(dep_${dep} SYSTEM INTERFACE ${${pc}_INCLUDE_DIRS})
  target_link_libraries(dep_${dep} INTERFACE PkgConfig::${pc})
endforeach()

find_package(CURL REQUIRED)
find_package(BZip2 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(TIFF REQUIRED)
find_package(OpenCL REQUIRED)
# FFmpeg's libraries themselves (OpenCV's videoio gives none of their headers): the
# network-camera reader sets the RTSP transport, an interrupt callback and the codec per stream.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
_dep_interface(ffmpeg)
target_link_libraries(dep_ffmpeg INTERFACE PkgConfig::FFMPEG)

_dep_interface(curl)
target_link_libraries(dep_curl INTERFACE CURL::libcurl)
_dep_interface(bzip2)
target_link_libraries(dep_bzip2 INTERFACE BZip2::BZip2)
_dep_interface(zlib)
target_link_libraries(dep_zlib INTERFACE ZLIB::ZLIB)
_dep_interface(tiff)
target_link_libraries(dep_tiff INTERFACE TIFF::TIFF)
# OpenSSL: the updater tests' HTTPS server and the certificate it makes.
find_package(OpenSSL REQUIRED)
_dep_interface(openssl)
target_link_libraries(dep_openssl INTERFACE OpenSSL::SSL OpenSSL::Crypto)
_dep_interface(opencl)
target_compile_definitions(dep_opencl INTERFACE CL_TARGET_OPENCL_VERSION=300)
target_link_libraries(dep_opencl INTERFACE OpenCL::OpenCL)

if(PELLIMO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(PELLIMO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
