// CFITSIO used directly by the tests, to read back what the writers wrote and to make files
// the writers never make. Plain types only (CFITSIO's header stays in its own source).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fitsprobe {

struct Header {
    bool ok = false;
    int hdus = 0;
    std::map<std::string, std::string> keys; // of the first image HDU with data, values as written
    std::vector<std::string> comments;
    std::vector<double> pixels; // that HDU's data in file order
    double Number(const std::string& key) const;
};
Header Read(const std::string& path);

// A file of BITPIX `bitpix` and the given axes, samples in file order (as doubles), and
// string keys.
bool Write(const std::string& path, int bitpix, const std::vector<long>& axes, const std::vector<double>& samples,
           const std::map<std::string, std::string>& keys = {});

// Changes the tile table of the compressed image in HDU 2 behind the writers' backs: a key's
// number (the card as it is, without the library's checks), or where row `row`'s tile bytes
// start in the heap.
bool SetNumberKey(const std::string& path, const std::string& key, long value);
bool MoveTile(const std::string& path, long row, long long offset);
// Row `row`'s tile byte count, or byte `at` of its bytes.
bool CutTile(const std::string& path, long row, long long count);
bool SetTileByte(const std::string& path, long row, long long at, unsigned char value);

} // namespace fitsprobe
