// Replacing a whole file so that a crash at any moment leaves either the old contents or
// the new ones, never a cut-off file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace win {

// Writes all of data to fd, resuming after interrupted or partial writes.
bool WriteWholeFile(int fd, std::string_view data);
// Makes a rename in folder durable.
void SyncFolder(const std::string& folder);
// Writes data to a temporary file beside path, flushes it to disk and renames it over
// path. On failure the temporary file is removed, path is left as it was, and errno tells
// why.
bool ReplaceFileContents(const std::string& path, std::string_view data);

} // namespace win
