/*
 * Reads and writes FITS pixels through CFITSIO calls that share one status per function: once a
 * call sets it, the later read and write calls do nothing, so the check at the end covers them
 * all.
 */
#include "CaptureFilesAnchors.h"

#include <fcntl.h>
#include <fitsio.h>
#include <unistd.h>

#include <cstdio>

namespace capturefilesbench {

bool ReadFitsPixels(const std::string& path, std::vector<std::uint16_t>& out)
{
    fitsfile* f = nullptr;
    int status = 0;
    if (fits_open_diskfile(&f, path.c_str(), READONLY, &status)) return false;
    long axes[2] = {0, 0};
    fits_get_img_size(f, 2, axes, &status);
    out.resize(static_cast<std::size_t>(axes[0] * axes[1]));
    // CFITSIO counts pixels from 1, so this is the first pixel of the image.
    long first[2] = {1, 1};
    int anyNull = 0;
    fits_read_pix(f, TUSHORT, first, static_cast<LONGLONG>(out.size()), nullptr, out.data(), &anyNull, &status);
    fits_close_file(f, &status);
    return status == 0;
}

bool WriteFitsPlanes(const std::string& path, const std::vector<std::uint16_t>& planes, long width, long height)
{
    // CFITSIO refuses to create a file over an existing one.
    std::remove(path.c_str());
    fitsfile* f = nullptr;
    int status = 0;
    if (fits_create_diskfile(&f, path.c_str(), &status)) return false;
    long axes[3] = {width, height, 3};
    fits_create_img(f, USHORT_IMG, 3, axes, &status);
    fits_write_img(f, TUSHORT, 1, static_cast<LONGLONG>(planes.size()), const_cast<std::uint16_t*>(planes.data()),
                   &status);
    fits_close_file(f, &status);
    // Synced after the close, which writes out what CFITSIO still holds in its buffers.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return status == 0;
}

} // namespace capturefilesbench
