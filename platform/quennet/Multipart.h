// The parts of a multipart body (a camera's MJPEG stream). Each part is read whole, and
// nothing a peer sends is kept past the limits: no longer line, no more header lines and no
// larger part than below, and only a few stray lines between parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quennet {

class MultipartReader {
public:
    static constexpr std::size_t MaxLine = 8 * 1024;
    static constexpr int MaxHeaderLines = 64;
    static constexpr std::size_t MaxPart = 32u << 20;
    static constexpr int MaxStrayLines = 64;

    // Bytes of the body: the count, 0 at its end, negative on a failure.
    using Source = std::function<int(std::uint8_t*, int)>;
    // The boundary comes from the body's content type; without one, any line that starts
    // with "--" separates the parts.
    MultipartReader(Source source, const std::string& contentType);

    // 1 with the next part's body, 0 at the end of the body (including a part cut short),
    // negative when the peer went past a limit or the read failed (`why`).
    int Next(std::vector<std::uint8_t>& body, std::string& why);

private:
    // 1 with a line (without its line end), 0 at the end, negative when too long or failed.
    int ReadLine(std::string& line, std::string& why);
    // Brings more bytes; false at the end or on a failure.
    bool Fill();
    bool IsDelimiter(const std::string& line, bool& last) const;
    // Where the line that separates the next part starts at or after `from`: npos when the
    // bytes at hand hold none, `undecided` set when their end may still become one.
    std::size_t FindDelimiter(std::size_t from, bool& undecided) const;

    Source m_source;
    std::string m_boundary; // without its leading dashes
    std::vector<std::uint8_t> m_data;
    std::size_t m_pos = 0;
    bool m_end = false;
    bool m_failed = false;
};

// The boundary named by a multipart content type ("" when none).
std::string MultipartBoundary(const std::string& contentType);

} // namespace quennet
