// The CFITSIO side of the FITS files: image data and header cards in plain types. CFITSIO's
// header declares LONGLONG against the Windows types, so its one source includes neither
// and stays out of unity batches.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fitsdata {

// The image-file layer's limit, checked against every header before anything is sized.
inline constexpr std::uint64_t MaxPixels = std::uint64_t(1) << 28;
// CFITSIO's status for memory that could not be had.
inline constexpr int StatusNoMemory = 113;

// The first image HDU holding data: 8- or 16-bit samples (unsigned, as stored), rows in
// file order, planes one after the other.
struct Image {
    int naxis = 0;
    long width = 0, height = 0, planes = 1;
    int bitpix = 0; // 8 or 16
    // The samples, writable, where the reading left them (the child's answer is not copied
    // again); `block` owns them.
    std::shared_ptr<std::uint8_t> block;
    std::uint8_t* samples = nullptr;
    std::uint8_t* Bytes8() const { return samples; }
    std::uint16_t* Words16() const { return reinterpret_cast<std::uint16_t*>(samples); }
    std::string colortyp; // empty when absent
    long bitdepth = 0;    // 0 when absent (16-bit only)
    std::string roworder; // ROWORDER; empty when absent
};
// Asks for huge pages where whole ones fit in [data, data + size), before the memory is first
// written: fresh memory of a large picture taken page by page cost several times its reading
// on the machines measured.
void AdviseHugePages(void* data, std::size_t size);

// Reads a file's bytes (sizes checked against the file) and its first image HDU with data.
// False for anything but 2 axes, or 3 with a third axis of 3, at BITPIX 8 or 16. The
// compression library decodes in a child process: a file that makes it crash, abort or run
// past the child's limits is refused like any damaged file.
bool ReadImage(const std::string& path, Image& out);
bool ReadImageBytes(const std::vector<std::uint8_t>& file, Image& out);
// The same reading in the calling process, unguarded: only for measuring what the child costs.
bool ReadImageBytesInProcess(const std::vector<std::uint8_t>& file, Image& out);

enum class CardType { String, Unsigned, Float, Double, Int, Comment };
struct Card {
    std::string keyword;
    CardType type = CardType::String;
    std::string text;
    double real = 0;
    long long integer = 0;
    std::string comment;
};
// Names the structure and the writers own; a card of such a name is never written from a
// list (COLORTYP and BITDEPTH only by the writers' own cards).
bool IsReservedKeyword(const std::string& keyword);

struct WriteSpec {
    int bitpix = 8; // 8, or 16 (written as unsigned 16-bit: BZERO 2^15)
    long axes[3] = {0, 0, 0};
    int naxis = 2;
    int compression = 0;        // 0 none, 1 GZIP, 2 RICE, 3 HCOMPRESS, others GZIP
    const void* data = nullptr; // bytes or words in FITS order
    bool wordsOffset = false;   // 16-bit words already hold v - 2^15 (uncompressed only)
    // In place of `data`: fills FITS rows [first, first + rows) (counted over every plane,
    // axes[0] samples each) into `out`. The one writer's source for this one image.
    std::function<void(long first, long rows, void* out)> fillRows;
    std::vector<Card> ownCards;  // the writer's colour and depth cards
    std::vector<Card> listCards; // metadata; reserved names skipped
};
// Writes the file under a fresh name beside the target, syncs it and renames it over the target. 0 on success, else a
// CFITSIO status or an errno-based positive code; on failure the temporary file goes and an existing target stays as it
// was.
int WriteImage(const std::string& path, const WriteSpec& spec);
// A fresh name in the target's folder: a new file name in a folder of its own, created
// exclusively beside the target (so the rename stays on one file system); empty on failure.
// With lockFd, the folder stays locked until that descriptor is closed, so that no other
// save takes it for one a killed save left.
std::string MakeTempFitsPath(const std::string& target, int* lockFd = nullptr);

} // namespace fitsdata
