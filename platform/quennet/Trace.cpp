/*
 * Passes trace text to the installed sink as given, whatever the flags; with no sink, the flag
 * word decides whether it goes, with addresses redacted, to the debugger output.
 */
#include "win/Trace.h"
#include "quennet/QuennetInternal.h"
#include "win/Address.h"

namespace quennet {

std::atomic<std::uint32_t>& FlagWord()
{
    static std::atomic<std::uint32_t> word{0};
    return word;
}

namespace {
std::atomic<TraceSink> g_sink{nullptr};
}

void SetTraceSink(TraceSink sink) { g_sink = sink; }

void Trace(TraceLevel level, const std::string& text)
{
    if (const TraceSink sink = g_sink.load()) {
        sink(level, text);
        return;
    }
    const std::uint32_t flags = FlagWord().load();
    // Errors pass with either flag, other levels only with the verbose one.
    const bool wanted = level == TraceError ? (flags & (QUENNET_FLAG_TRACE_ERRORS | QUENNET_FLAG_TRACE_VERBOSE)) != 0
                                            : (flags & QUENNET_FLAG_TRACE_VERBOSE) != 0;
    if (wanted) OutputDebugStringA(win::RedactAddress(text).c_str());
}

} // namespace quennet
