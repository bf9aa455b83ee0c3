// What the library's parts share: the flag word, tracing, the configured cameras and the
// snapshot fetch.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quennet/Quennet.h"

namespace quennet {

std::atomic<std::uint32_t>& FlagWord();

enum TraceLevel { TraceError = 1, TraceVerbose = 2 };
// One line through the platform trace sink when the flag word asks for the level; any
// address in it is written without user name and password.
void Trace(TraceLevel level, const std::string& text);
// A copy of this code in a module of its own (MediaModule.h) traces through the library's
// Trace, which holds the flag word and the trace sink.
using TraceSink = void (*)(TraceLevel level, const std::string& text);
void SetTraceSink(TraceSink sink);

// One camera of the store: Software\Brennomar\quennet\Cameras\<key>.
struct ConfiguredCamera {
    std::string key;
    std::string name;
    std::string url;
    std::string snapshotUrl; // empty: none
    bool usable = false;     // the addresses have an allowed scheme and a host
};
constexpr const char* CameraIdPrefix = "quennet#";
// Entries whose values are missing or of the wrong type are skipped with a trace line.
std::vector<ConfiguredCamera> ReadConfiguredCameras();
// An rtsp://, http:// or https:// address (http(s) only with `httpOnly`) with a host and no
// control characters.
bool UsableAddress(const std::string& url, bool httpOnly);

// A still fetched from a snapshot address and decoded.
struct Still {
    std::vector<std::uint8_t> pixels; // bottom-up 24-bit rows padded to 4
    QuennetBitmapInfoHeader header{};
};
struct StillLimits {
    long connectMs = 3000;
    long totalMs = 8000;
    std::size_t maxBytes = 32u << 20;
};
// Fetches the snapshot. `cancel` is polled while the transfer runs. With `sizeOnly` only the
// JPEG frame header is read (width and height in `out.header`). False with a reason.
bool FetchStill(const std::string& url, const std::function<bool()>& cancel, bool sizeOnly, Still& out,
                std::string& why);
// Width and height from a JPEG's frame header; false when the data is not a JPEG or has
// no frame header before its data.
bool JpegFrameSize(const std::uint8_t* data, std::size_t size, int& width, int& height);
// A picture a peer may make the library decode: at most 32767 on a side and 100 megapixels.
bool SanePictureSize(int width, int height);

} // namespace quennet
