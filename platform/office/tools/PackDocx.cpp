// pack_docx <output> <source folder> <part>...: zips the named parts of the folder, in the
// order given, into a document package. A part named "*.png" that is not in the folder is
// drawn here: a light grey picture with a darker frame, to stand for a picture to come.
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Writes the most significant byte first, the order PNG uses for its numbers: 320 goes out as 00
// 00 01 40.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void Chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
    // The length counts the data alone, without the four type letters or the CRC.
    Put32(out, static_cast<std::uint32_t>(data.size()));
    // Remembered after the length is written, because a chunk's CRC covers the type and data but
    // not the length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Returns an empty vector when compression fails, which main then reports like a part it could not
// read.
std::vector<std::uint8_t> PlaceholderPng(int width, int height)
{
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        // PNG wants this byte ahead of every row, so a 320-pixel row takes 1 + 3 * 320 = 961
        // bytes.
        raw.push_back(0); // no filter
        for (int x = 0; x < width; ++x) {
            // The frame is two pixels thick: at width 320 it covers columns 0, 1, 318 and 319.
            const bool frame = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
            const std::uint8_t v = frame ? 0x80 : 0xE0;
            raw.insert(raw.end(), {v, v, v});
        }
    }
    // The worst-case size, so compress cannot run out of room. The call replaces it with the true
    // length, to which the buffer is then cut.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return {};
    packed.resize(packedSize);
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    Put32(header, static_cast<std::uint32_t>(width));
    Put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: pack_docx <output> <source folder> <part>...\n");
        return 2;
    }
    const std::string output = argv[1], folder = argv[2];
    zipFile zip = zipOpen64(output.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        std::fprintf(stderr, "pack_docx: cannot write %s\n", output.c_str());
        return 1;
    }
    int status = 0;
    for (int i = 3; i < argc && status == 0; ++i) {
        const std::string part = argv[i];
        // A file in the folder wins over the drawn picture, even for a "*.png" part.
        std::ifstream in(folder + "/" + part, std::ios::binary);
        std::vector<std::uint8_t> bytes;
        if (in)
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        else if (part.size() > 4 && part.compare(part.size() - 4, 4, ".png") == 0)
            bytes = PlaceholderPng(320, 240);
        // An empty file ends the run just as a missing one does.
        if (bytes.empty()) {
            std::fprintf(stderr, "pack_docx: cannot read %s/%s\n", folder.c_str(), part.c_str());
            status = 1;
            break;
        }
        zip_fileinfo info{};
        // The zeroed month is January, since minizip counts months from 0.
        info.tmz_date.tm_mday = 1; // a fixed date keeps the package the same from build to build
        info.tmz_date.tm_year = 1980;
        if (zipOpenNewFileInZip(zip, part.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK ||
            zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            std::fprintf(stderr, "pack_docx: cannot write %s\n", output.c_str());
            status = 1;
        }
    }
    // Closing writes the archive's central directory, so a failure here spoils the package too. It
    // also runs after an earlier error, to release the file before it is removed.
    if (zipClose(zip, nullptr) != ZIP_OK) status = 1;
    // No half-written package stays behind for a later build step to pick up.
    if (status != 0) std::remove(output.c_str());
    return status;
}
