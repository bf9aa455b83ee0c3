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

// Creates a temporary file from `pattern` (as mkstemps: six X before the last
// `suffixLength` characters), opened for writing and locked for as long as the descriptor
// stays open; -1 with errno on failure. A save killed midway leaves its temporary file, so
// the files of the same pattern in that folder that no writer locks and that have not been
// written for a minute are removed first.
int CreateLockedTemp(std::string& pattern, int suffixLength);
// The same for a folder (as mkdtemp, the pattern ending in six X), for writers that must
// create their file themselves; what such a folder was left holding goes with it.
int CreateLockedTempFolder(std::string& pattern);

// What the program's saves put between the target's name and the six characters of their
// hidden temporary (".<target><marker>XXXXXX", an image save adding its extension).
inline constexpr const char* kImageSaveTemp = ".gvtmp-";
inline constexpr const char* kLayerSaveTemp = ".lyrtmp-";
inline constexpr const char* kFitsSaveTemp = ".fitstmp-";
// Removes from `folder` what saves of any target killed midway left under those names, as
// CreateLockedTemp does for one target: only what no writer locks and what has not been
// written for a minute.
void RemoveAbandonedSaveTemps(const std::string& folder);

} // namespace win
