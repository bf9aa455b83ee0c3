#include "win/Address.h"

namespace win {

namespace {

template <class S> S Redact(S out, const typename S::value_type* stops)
{
    using C = typename S::value_type;
    const C separator[] = {C(':'), C('/'), C('/'), C(0)};
    std::size_t from = 0;
    while ((from = out.find(separator, from)) != S::npos) {
        const std::size_t start = from + 3;
        const std::size_t end = out.find_first_of(stops, start);
        const std::size_t at = out.rfind(C('@'), end == S::npos ? out.size() : end);
        if (at != S::npos && at >= start && (end == S::npos || at < end)) out.erase(start, at + 1 - start);
        from = start;
    }
    return out;
}

} // namespace

std::string RedactAddress(const std::string& text) { return Redact(text, "/?# \t\r\n\"'"); }
std::wstring RedactAddress(const std::wstring& text) { return Redact(text, L"/?# \t\r\n\"'"); }

} // namespace win
