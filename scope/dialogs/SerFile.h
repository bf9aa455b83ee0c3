// SER sequences: open with the header checked against the file, read any frame as a picture,
// delete the current frame in place. The record is the view's SerFile; its handle holds the
// open file (null when closed).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "win/PackedDib.h"
#include "view/ViewHosts.h"

inline constexpr int SerHeaderSize = 178;
// Position codes of SerReadFrame besides 0 (first), 1 (next) and ~n (frame n).
inline constexpr int SerPrevious = static_cast<int>(0x80000000u);

// 0; -1 when the file cannot be opened (or another open holds it); -2 for a bad or short
// header or a file shorter than its frames; -3 for an unsupported colour id.
int SerOpen(const wchar_t* path, SerFile* file);
PackedDib SerReadFrame(SerFile* file, int position);
// The writes of one delete; empty: pwrite. Passed per call, so a test can fail a write of
// that one delete.
using SerWrite = std::function<ssize_t(int fd, const void* data, std::size_t size, off_t offset)>;
// Non-zero when the frame is gone and the header says so; 0 with the file as it was.
int SerDeleteCurrentFrame(SerFile* file, const SerWrite& write = {});
void SerClose(SerFile* file);
// The first frame, read-only under a shared lock; the file is closed again.
PackedDib SerLoadFirstFrame(const wchar_t* path);
// The open file's descriptor, or -1.
int SerDescriptor(const SerFile* file);
