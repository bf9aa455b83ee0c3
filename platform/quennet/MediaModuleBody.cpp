// The loaded module behind quennet/MediaModule.h: the one place that links FFmpeg's demuxers,
// decoders and swscale.
extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <memory>
#include <mutex>

#include "quennet/MediaModule.h"
#include "quennet/MediaReader.h"

namespace quennet {

namespace {

// Both open functions call this before a reader exists. The log level is global to FFmpeg and
// opens may come from several threads, hence the once flag.
void QuietFfmpegOnce()
{
    // FFmpeg's own log would print addresses with their passwords; Quennet traces instead.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Joins the reader and the converter behind the table's interface: Next decodes into a frame the
// reader owns, and Convert turns that frame into the bitmap that Pixels and Header expose.
class ReaderStream final : public MediaStream {
public:
    int Next() override { return m_reader.Next(m_picture); }
    bool Convert(const Effects& effects) override { return m_picture && m_converter.Convert(*m_picture, effects); }
    const std::uint8_t* Pixels() const override { return m_converter.Pixels(); }
    const QuennetBitmapInfoHeader& Header() const override { return m_converter.Header(); }
    void Interrupt() override { m_reader.Interrupt(); }
    int Width() const override { return m_reader.Width(); }
    int Height() const override { return m_reader.Height(); }
    std::uint32_t Fourcc() const override { return m_reader.Fourcc(); }
    std::int64_t DurationMs() const override { return m_reader.DurationMs(); }
    std::int64_t PositionMs() const override { return m_reader.PositionMs(); }
    std::uint64_t Dropped() const override { return m_reader.Dropped(); }

    MediaReader& Reader() { return m_reader; }

private:
    MediaReader m_reader;
    DibConverter m_converter;
    // Borrowed from m_reader, never freed here; null until a first Next succeeds, which makes an
    // earlier Convert return false.
    AVFrame* m_picture = nullptr;
};

// Ownership passes to the caller only on success; on failure the unique_ptr destroys the
// half-opened reader.
MediaStream* OpenFile(const std::string& path, std::string& why)
{
    QuietFfmpegOnce();
    auto stream = std::make_unique<ReaderStream>();
    return stream->Reader().OpenFile(path, why) ? stream.release() : nullptr;
}

MediaStream* OpenNetwork(const std::string& url, bool rtspOverTcp, std::string& why)
{
    QuietFfmpegOnce();
    auto stream = std::make_unique<ReaderStream>();
    return stream->Reader().OpenNetwork(url, rtspOverTcp, why) ? stream.release() : nullptr;
}

// Initialised by position, so the order must follow the fields of MediaModuleTable.
const MediaModuleTable kTable{kMediaModuleVersion, SetTraceSink, OpenFile, OpenNetwork};

} // namespace

} // namespace quennet

// C linkage keeps the symbol unmangled, so it matches the name string that MediaModule() gives.
extern "C" __attribute__((visibility("default"))) const quennet::MediaModuleTable* QuennetMedia_Table()
{
    return &quennet::kTable;
}
