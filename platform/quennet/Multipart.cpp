/*
 * Cuts a multipart byte stream into part bodies, pulling chunks from a source callback as they are
 * needed. Next drops what was consumed, reads lines up to a delimiter, parses the part's headers,
 * and takes the body by its Content-Length or else by searching for the next delimiter. Fill
 * appends to m_data, and m_pos marks the first byte not yet consumed. Results are 1 for a part, 0
 * at the end of the stream and -1 with a reason.
 */
#include "quennet/Multipart.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quennet {

namespace {

constexpr int ChunkBytes = 64 * 1024;

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.substr(b, e - b);
}

// The value of header `name` in `line`, or false when the line is another header.
bool HeaderValue(const std::string& line, const char* name, std::string& value)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || Lower(Trim(line.substr(0, colon))) != name) return false;
    value = Trim(line.substr(colon + 1));
    return true;
}

} // namespace

std::string MultipartBoundary(const std::string& contentType)
{
    // The search runs on a lowered copy of equal length, so the offset fits the original, whose
    // boundary keeps its case. From boundary="--Abc"; q=1 the result is --Abc, which the
    // constructor shortens to Abc.
    const std::size_t at = Lower(contentType).find("boundary=");
    if (at == std::string::npos) return {};
    std::string value = contentType.substr(at + 9);
    value = Trim(value.substr(0, value.find(';')));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

MultipartReader::MultipartReader(Source source, const std::string& contentType) : m_source(std::move(source))
{
    // Cameras differ in whether the dashes that open a separating line belong to the
    // boundary they name; comparing without them accepts both.
    m_boundary = MultipartBoundary(contentType);
    // A missing boundary, or one made only of dashes, becomes empty; IsDelimiter then accepts any
    // line that opens with two dashes.
    m_boundary.erase(0, m_boundary.find_first_not_of('-') == std::string::npos ? m_boundary.size()
                                                                               : m_boundary.find_first_not_of('-'));
}

// Makes room first, then trims to what arrived. The resize can move the data, so callers keep
// offsets rather than iterators across a call. Once the source has ended or failed, it is not
// asked again.
bool MultipartReader::Fill()
{
    if (m_end) return false;
    const std::size_t before = m_data.size();
    m_data.resize(before + ChunkBytes);
    const int n = m_source(m_data.data() + before, ChunkBytes);
    m_data.resize(before + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n > 0) return true;
    m_end = true;
    m_failed = n < 0;
    return false;
}

// Returns the line without its line ending. A last line cut off by the end of the stream is not
// delivered; the result is 0.
int MultipartReader::ReadLine(std::string& line, std::string& why)
{
    std::size_t searched = m_pos;
    for (;;) {
        const std::size_t limit = std::min(m_data.size(), m_pos + MaxLine);
        const auto begin = m_data.begin() + static_cast<std::ptrdiff_t>(searched);
        const auto found = std::find(begin, m_data.begin() + static_cast<std::ptrdiff_t>(limit), '\n');
        if (found != m_data.begin() + static_cast<std::ptrdiff_t>(limit)) {
            const std::size_t end = static_cast<std::size_t>(found - m_data.begin());
            line.assign(m_data.begin() + static_cast<std::ptrdiff_t>(m_pos), found);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            m_pos = end + 1;
            return 1;
        }
        if (m_data.size() - m_pos >= MaxLine) {
            why = "a line of a part is past the limit";
            return -1;
        }
        // Everything before this offset is known to hold no newline, so the next round searches
        // only new bytes.
        searched = limit;
        if (!Fill()) {
            if (!m_failed) return 0;
            why = "the stream could not be read";
            return -1;
        }
    }
}

bool MultipartReader::IsDelimiter(const std::string& text, bool& last) const
{
    const std::string line = Trim(text);
    // A line of dashes alone yields npos, which min turns into the line's length.
    const std::size_t dashes = std::min(line.find_first_not_of('-'), line.size());
    if (dashes < 2) return false;
    const std::string rest = line.substr(dashes);
    if (m_boundary.empty()) {
        last = rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "--") == 0;
        return true;
    }
    // With the boundary Abc, "--Abc" and "----Abc" both separate parts, and "--Abc--" closes the
    // stream.
    last = rest == m_boundary + "--";
    return last || rest == m_boundary;
}

// Returns the offset of the newline in front of a delimiter. When the data stops too early to
// tell, undecided is set and that newline is returned as the place to resume.
std::size_t MultipartReader::FindDelimiter(std::size_t from, bool& undecided) const
{
    undecided = false;
    const std::size_t size = m_data.size();
    for (std::size_t nl = from; nl < size; ++nl) {
        const void* hit = std::memchr(m_data.data() + nl, '\n', size - nl);
        if (!hit) return std::string::npos;
        nl = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - m_data.data());
        std::size_t j = nl + 1;
        while (j < size && m_data[j] == '-') ++j;
        // The bytes at hand end inside what may still become a separating line.
        if (j == size || (j - nl - 1 >= 2 && j + m_boundary.size() >= size)) {
            // With the boundary Abc, data ending in "\n--Ab" lands here. The same test guarantees
            // that the boundary and the byte after it are present for the reads below.
            undecided = true;
            return nl;
        }
        if (j - nl - 1 < 2) continue;
        if (std::memcmp(m_data.data() + j, m_boundary.data(), m_boundary.size()) != 0) continue;
        const std::uint8_t next = m_data[j + m_boundary.size()];
        // The byte after the boundary must end it, or "--Abcd" would pass for Abc.
        if (m_boundary.empty() || next == '\r' || next == '\n' || next == '-' || next == ' ' || next == '\t') return nl;
    }
    return std::string::npos;
}

int MultipartReader::Next(std::vector<std::uint8_t>& body, std::string& why)
{
    // Nothing before the current place is needed any more.
    m_data.erase(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(m_pos));
    m_pos = 0;
    std::string line;
    bool last = false;
    // Lines before a delimiter are skipped up to a limit. They include the line break left over
    // after a body of known length.
    for (int stray = 0;; ++stray) {
        if (stray > MaxStrayLines) {
            why = "no part boundary in the stream";
            return -1;
        }
        const int rc = ReadLine(line, why);
        if (rc <= 0) return rc;
        if (IsDelimiter(line, last)) break;
    }
    if (last) return 0;

    long long length = -1;
    for (int lines = 0;; ++lines) {
        const int rc = ReadLine(line, why);
        if (rc <= 0) return rc;
        if (line.empty()) break;
        if (lines >= MaxHeaderLines) {
            why = "a part has too many header lines";
            return -1;
        }
        std::string value;
        if (HeaderValue(line, "content-length", value)) {
            // Digits only rules out signs, and at most twelve of them keeps std::stoll from
            // overflowing.
            if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos) {
                why = "a part has a malformed length";
                return -1;
            }
            length = std::stoll(value);
            if (static_cast<unsigned long long>(length) > MaxPart) {
                why = "a part is past the limit";
                return -1;
            }
        }
    }

    if (length >= 0) {
        const auto n = static_cast<std::size_t>(length);
        // If the stream ends before the whole body is there, the cut part is not delivered. A
        // length of 0 gives an empty body and still returns 1.
        while (m_data.size() - m_pos < n)
            if (!Fill()) {
                if (!m_failed) return 0;
                why = "the stream could not be read";
                return -1;
            }
        body.assign(m_data.begin() + static_cast<std::ptrdiff_t>(m_pos),
                    m_data.begin() + static_cast<std::ptrdiff_t>(m_pos + n));
        m_pos += n;
        return 1;
    }

    // No length: the part ends where the next separating line begins.
    std::size_t scan = m_pos == 0 ? 0 : m_pos - 1;
    for (;;) {
        bool undecided = false;
        const std::size_t nl = FindDelimiter(scan, undecided);
        if (nl != std::string::npos && !undecided) {
            std::size_t end = nl;
            // The line break before a delimiter belongs to the delimiter, so its carriage return
            // is not part of the body. For an empty body nl lies before m_pos, and the max below
            // keeps the range from turning negative.
            if (end > m_pos && m_data[end - 1] == '\r') --end;
            body.assign(m_data.begin() + static_cast<std::ptrdiff_t>(m_pos),
                        m_data.begin() + static_cast<std::ptrdiff_t>(std::max(end, m_pos)));
            // Leaves the delimiter line itself unread, because the next call begins by looking for
            // it.
            m_pos = nl + 1;
            return 1;
        }
        // An undecided newline is examined again with more data; otherwise all bytes at hand have
        // been ruled out.
        scan = undecided ? nl : m_data.size();
        if (m_data.size() - m_pos > MaxPart) {
            why = "a part is past the limit";
            return -1;
        }
        if (!Fill()) {
            if (!m_failed) return 0;
            why = "the stream could not be read";
            return -1;
        }
    }
}

} // namespace quennet
