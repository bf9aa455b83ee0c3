// Video files and network streams are decoded by FFmpeg, which brings some eighty libraries
// with it. The reader lives in a module of its own, loaded with the first file or stream
// opened, so that a program that loads this library at start-up loads none of FFmpeg.
#pragma once

#include <cstdint>
#include <string>

#include "quennet/FrameConvert.h"
#include "quennet/QuennetInternal.h"

namespace win {
class LoadedModule;
}

namespace quennet {

// The module's file name; it lies beside this library (or the program).
inline constexpr const char* kMediaModule = "libquennet_media.so";
// Raised whenever the table below changes (see win/LoadedModule.h).
inline constexpr int kMediaModuleVersion = 1;

// One opened file or stream with its decoder and converter (MediaReader and DibConverter).
class MediaStream {
public:
    virtual ~MediaStream() = default;
    // The next decoded picture: 1, or 0 at the end of the stream.
    virtual int Next() = 0;
    // The picture Next() decoded into Pixels() and Header(); false when it cannot be converted.
    virtual bool Convert(const Effects& effects) = 0;
    virtual const std::uint8_t* Pixels() const = 0;
    virtual const QuennetBitmapInfoHeader& Header() const = 0;
    // Makes every blocking call return soon; any thread.
    virtual void Interrupt() = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual std::uint32_t Fourcc() const = 0;
    virtual std::int64_t DurationMs() const = 0;
    virtual std::int64_t PositionMs() const = 0;
    virtual std::uint64_t Dropped() const = 0;
};

struct MediaModuleTable {
    int version;
    // Where the module's trace lines go (the library's Trace).
    void (*traceTo)(TraceSink sink);
    // MediaReader::OpenFile and OpenNetwork: null with the reason in `why`.
    MediaStream* (*openFile)(const std::string& path, std::string& why);
    MediaStream* (*openNetwork)(const std::string& url, bool rtspOverTcp, std::string& why);
};

win::LoadedModule& MediaModule();
// The table, loaded on the first call with its traces bound; null with the reason in `why`.
const MediaModuleTable* MediaModuleCalls(std::string& why);

} // namespace quennet
