#include "win/Trace.h"

#include "win/Utf8.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// -1: not decided yet (the environment decides on first use), 0: off, 1: on.
std::atomic<int> gTraceState{-1};
std::mutex gTraceWriteMutex;

void WriteTraceLine(std::string_view text)
{
    std::string line(text);
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.erase(line.size() - 2, 1);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    // One write() per line under a lock, so another thread's line (or stdio's buffered
    // stderr text) never lands in the middle of it.
    std::lock_guard lock(gTraceWriteMutex);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

namespace win {

void SetTraceOutput(bool enabled) { gTraceState.store(enabled ? 1 : 0); }

bool TraceOutputEnabled()
{
    int state = gTraceState.load(std::memory_order_relaxed);
    if (state < 0) {
        const char* env = std::getenv("BRENNOMAR_TRACE");
        int fromEnv = (env && std::strcmp(env, "1") == 0) ? 1 : 0;
        // A concurrent SetTraceOutput wins over the environment.
        gTraceState.compare_exchange_strong(state, fromEnv);
        state = gTraceState.load();
    }
    return state == 1;
}

} // namespace win

void OutputDebugStringA(const char* text)
{
    if (!text || !win::TraceOutputEnabled()) return;
    WriteTraceLine(text);
}

void OutputDebugStringW(const wchar_t* text)
{
    if (!text || !win::TraceOutputEnabled()) return;
    WriteTraceLine(win::ToUtf8(text));
}
