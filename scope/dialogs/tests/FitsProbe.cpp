/*
 * Reads FITS images back through CFITSIO, writes small ones, and alters compressed images in
 * place. Read and Write each carry one status through their CFITSIO calls: once it is set, later
 * reads and writes do nothing, so one check covers the whole run. Tile edits share EditTile, which
 * opens the second HDU as a table, while SetNumberKey and the last step of SetTileByte write raw
 * bytes through stdio.
 */
#include "FitsProbe.h"

#include <fitsio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fitsprobe {

// A missing key gives -99999, while text that does not start with a number gives 0.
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
        // An HDU without axes, such as an empty primary, is passed over; an error also lands here
        // and ends the loop through its condition.
        if (status || naxis == 0) continue;
        int count = 0;
        fits_get_hdrspace(f, &count, nullptr, &status);
        for (int i = 1; i <= count; ++i) {
            char key[FLEN_KEYWORD], value[FLEN_VALUE], comment[FLEN_COMMENT];
            fits_read_keyn(f, i, key, value, comment, &status);
            std::string v = value;
            // String values arrive quoted and padded: 'ab   ' becomes ab. A quote doubled inside
            // the text stays doubled.
            if (v.size() >= 2 && v.front() == '\'') {
                v = v.substr(1, v.rfind('\'') - 1);
                while (!v.empty() && v.back() == ' ') v.pop_back();
            }
            // COMMENT can repeat, so its texts are gathered in file order; another repeated
            // keyword keeps only its last value.
            if (std::string(key) == "COMMENT")
                h.comments.push_back(comment);
            else
                h.keys[key] = v;
        }
        long axes[3] = {1, 1, 1};
        fits_get_img_size(f, 3, axes, &status);
        // Unused axes stay 1, so a single axis of 5 gives 5 samples; 4 x 3 x 3 gives 36.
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
    // CFITSIO refuses to create a file that already exists.
    std::remove(path.c_str());
    if (fits_create_diskfile(&f, path.c_str(), &status)) return false;
    std::vector<long> a = axes;
    fits_create_img(f, bitpix, static_cast<int>(a.size()), a.data(), &status);
    if (!samples.empty())
        fits_write_img(f, TDOUBLE, 1, static_cast<LONGLONG>(samples.size()), const_cast<double*>(samples.data()),
                       &status);
    for (const auto& [k, v] : keys)
        fits_update_key(f, TSTRING, const_cast<char*>(k.c_str()), const_cast<char*>(v.c_str()), nullptr, &status);
    // Closing with the shared status makes a failed flush return false too.
    fits_close_file(f, &status);
    return status == 0;
}

namespace {
// The table HDU of a compressed image, opened as a plain table so its cards and descriptors
// can be rewritten.
fitsfile* OpenTable(const std::string& path, int* status)
{
    fitsfile* f = nullptr;
    if (fits_open_diskfile(&f, path.c_str(), READWRITE, status)) return nullptr;
    int type = 0;
    if (fits_movabs_hdu(f, 2, &type, status) == 0) return f;
    // A separate status for closing leaves the failed move's error in the caller's status.
    int closing = 0;
    fits_close_file(f, &closing);
    return nullptr;
}
} // namespace

bool SetNumberKey(const std::string& path, const std::string& key, long value)
{
    // The card is rewritten in the bytes: the library checks a compressed table when it
    // closes it (and divides by a tile size of 0 while doing so).
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file) return false;
    char name[9];
    std::snprintf(name, sizeof name, "%-8s", key.c_str());
    char card[81];
    bool written = false;
    // Steps through the file in 80-byte cards from offset 0, so the first card of this name in any
    // HDU is the one changed; a short read at the end stops the search.
    for (long at = 0; !written && std::fseek(file, at, SEEK_SET) == 0 && std::fread(card, 1, 80, file) == 80;
         at += 80) {
        if (std::memcmp(card, name, 8) != 0 || card[8] != '=') continue;
        char replacement[81];
        // 8 + 2 + 20 + 50 characters fill the card exactly, with blanks in place of its old
        // comment.
        std::snprintf(replacement, sizeof replacement, "%-8s= %20ld%50s", key.c_str(), value, "");
        // The read moved past the card, and a stream open for update needs a seek between reading
        // and writing.
        written = std::fseek(file, at, SEEK_SET) == 0 && std::fwrite(replacement, 1, 80, file) == 80;
    }
    return std::fclose(file) == 0 && written;
}

namespace {
// Row `row`'s tile: its byte count and heap offset, and where its bytes are in the file;
// `change` may rewrite the first two.
bool EditTile(const std::string& path, long row, LONGLONG* filePosition,
              void (*change)(LONGLONG& count, LONGLONG& offset, long long value), long long value)
{
    int status = 0;
    fitsfile* f = OpenTable(path, &status);
    if (!f) return false;
    int column = 0;
    LONGLONG count = 0, offset = 0;
    fits_get_colnum(f, CASEINSEN, const_cast<char*>("COMPRESSED_DATA"), &column, &status);
    fits_read_descriptll(f, column, row, &count, &offset, &status);
    if (change) {
        change(count, offset, value);
        fits_write_descript(f, column, row, count, offset, &status);
    }
    if (filePosition) {
        // The heap is taken to start right after the last row: data at 5760, 100 rows of 8 bytes
        // and offset 50 give 5760 + 800 + 50 = 6610.
        LONGLONG head = 0, data = 0, end = 0, rowBytes = 0, rows = 0;
        fits_get_hduaddrll(f, &head, &data, &end, &status);
        fits_read_key(f, TLONGLONG, "NAXIS1", &rowBytes, nullptr, &status);
        fits_read_key(f, TLONGLONG, "NAXIS2", &rows, nullptr, &status);
        *filePosition = data + rowBytes * rows + offset;
    }
    int closing = 0;
    fits_close_file(f, &closing);
    return status == 0;
}
} // namespace

bool MoveTile(const std::string& path, long row, long long offset)
{
    return EditTile(
        path, row, nullptr, [](LONGLONG&, LONGLONG& o, long long v) { o = v; }, offset);
}

bool CutTile(const std::string& path, long row, long long count)
{
    return EditTile(
        path, row, nullptr, [](LONGLONG& c, LONGLONG&, long long v) { c = v; }, count);
}

// EditTile has closed the file before stdio opens it here. The position at counts from 0 at the
// tile's first byte.
bool SetTileByte(const std::string& path, long row, long long at, unsigned char value)
{
    LONGLONG position = 0;
    if (!EditTile(path, row, &position, nullptr, 0)) return false;
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file) return false;
    const bool ok = std::fseek(file, static_cast<long>(position + at), SEEK_SET) == 0 && std::fputc(value, file) != EOF;
    return std::fclose(file) == 0 && ok;
}

} // namespace fitsprobe
