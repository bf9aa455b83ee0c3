// Files shipped beside the program, named like it with another extension.
#pragma once

#include <filesystem>

namespace win {

// The file named like `program` with `extension` (".dye"): in the parent of the program's
// folder when one exists there, otherwise beside the program (existing or not). Empty when
// `program` is empty.
std::filesystem::path ParentFirstSibling(const std::filesystem::path& program, const char* extension);
// The same for the running program (/proc/self/exe); empty when its path is unknown.
std::filesystem::path ModuleSiblingPathParentFirst(const char* extension);

} // namespace win
