#include "FitsProbe.h"

#include <fitsio.h>

#include <cstdlib>

namespace fitsprobe {

double Header::Number(const std::string& key) const
{
    auto it = keys.find(key);
    return it == keys.end() ? -99999 : std::strtod(it->second.c_str(), nullptr);
}

Header Read(const std::string& path)
{
    Header h;
    fitsfile* f = nullptr;
    int status = 0;
    if (fits_open_diskfile(&f, path.c_str(), READONLY, &status)) return h;
    fits_get_num_hdus(f, &h.hdus, &status);
    for (int hdu = 1; hdu <= h.hdus && !status; ++hdu) {
        int type = 0, naxis = 0;
        fits_movabs_hdu(f, hdu, &type, &status);
        fits_get_img_dim(f, &naxis, &status);
        if (status || naxis == 0) continue;
        int count = 0;
        fits_get_hdrspace(f, &count, nullptr, &status);
        for (int i = 1; i <= count; ++i) {
            char key[FLEN_KEYWORD], value[FLEN_VALUE], comment[FLEN_COMMENT];
            fits_read_keyn(f, i, key, value, comment, &status);
            std::string v = value;
            if (v.size() >= 2 && v.front() == '\'') {
                v = v.substr(1, v.rfind('\'') - 1);
                while (!v.empty() && v.back() == ' ') v.pop_back();
            }
            if (std::string(key) == "COMMENT")
                h.comments.push_back(comment);
            else
                h.keys[key] = v;
        }
        long axes[3] = {1, 1, 1};
        fits_get_img_size(f, 3, axes, &status);
        const long n = axes[0] * axes[1] * (naxis == 3 ? axes[2] : 1);
        h.pixels.resize(static_cast<std::size_t>(n));
        int anyNull = 0;
        fits_read_img(f, TDOUBLE, 1, n, nullptr, h.pixels.data(), &anyNull, &status);
        h.ok = status == 0;
        break;
    }
    int closeStatus = 0;
    fits_close_file(f, &closeStatus);
    return h;
}

bool Write(const std::string& path, int bitpix, const std::vector<long>& axes, const std::vector<double>& samples,
           const std::map<std::string, std::string>& keys)
{
    fitsfile* f = nullptr;
    int status = 0;
    std::remove(path.c_str());
    if (fits_create_diskfile(&f, path.c_str(), &status)) return false;
    std::vector<long> a = axes;
    fits_create_img(f, bitpix, static_cast<int>(a.size()), a.data(), &status);
    if (!samples.empty())
        fits_write_img(f, TDOUBLE, 1, static_cast<LONGLONG>(samples.size()), const_cast<double*>(samples.data()),
                       &status);
    for (const auto& [k, v] : keys)
        fits_update_key(f, TSTRING, const_cast<char*>(k.c_str()), const_cast<char*>(v.c_str()), nullptr, &status);
    fits_close_file(f, &status);
    return status == 0;
}

} // namespace fitsprobe
