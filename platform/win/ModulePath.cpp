/*
 * Derives a companion file's path from the program's path, preferring an existing file one folder
 * up to the program's own folder.
 */
#include "win/ModulePath.h"

#include <system_error>

namespace win {

std::filesystem::path ParentFirstSibling(const std::filesystem::path& program, const char* extension)
{
    if (program.empty()) return {};
    std::filesystem::path name = program.filename();
    name.replace_extension(extension);
    const std::filesystem::path folder = program.parent_path();
    // For /opt/app/bin/tool and ".dye" this tries /opt/app/tool.dye, and the fallback is
    // /opt/app/bin/tool.dye. The root folder is its own parent, hence the comparison.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        const std::filesystem::path up = folder.parent_path() / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(up, ec)) return up;
    }
    return folder / name;
}

std::filesystem::path ModuleSiblingPathParentFirst(const char* extension)
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return ParentFirstSibling(exe, extension);
}

} // namespace win
