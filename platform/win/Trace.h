// Trace output in place of the Windows debugger channel. Silent unless switched on, by
// win::SetTraceOutput(true) or by starting the process with BRENNOMAR_TRACE=1; then each
// call writes one whole line to stderr (a line feed is added when the text has none), and
// lines written from several threads never mix.
#pragma once

void OutputDebugStringA(const char* text);
void OutputDebugStringW(const wchar_t* text);

namespace win {

// Overrides the environment switch for the rest of the process.
void SetTraceOutput(bool enabled);
bool TraceOutputEnabled();

} // namespace win
