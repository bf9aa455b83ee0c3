/*
 * Moves parameter sets between memory and a file, leaving the byte layout to the parameter-blob
 * functions. Reading loads the whole file, parses it, then checks the names, and hands the sets
 * over only when each stage has passed. Writing builds the complete blob before it opens the file.
 */
#include "camerapane/PgtFile.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

int ParsePgtFile(const std::uint8_t* bytes, std::size_t size, const char16_t* ownerName,
                 std::vector<ParameterSet>& list)
{
    // The length test comes first, so the record size is never asked of fewer than 84 bytes.
    if (!bytes || size < 84 || ParameterBlobRecordSize(bytes, size) == 0) return PgtBadFormat;
    if (!ParameterBlobKeyMatches(bytes, ownerName)) return PgtOtherCamera;
    return ParseParameterBlob(bytes, size, ownerName, list);
}

int ReadPgtFile(const std::wstring& path, const char16_t* ownerName, const std::u16string& factoryName,
                std::vector<ParameterSet>& list)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) return PgtCannotOpen;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // tellg gives -1 on failure, so this catches a failed seek as well as an empty file.
    if (length <= 0) return PgtBadFormat;
    in.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), length) || in.gcount() != length) return PgtBadFormat;
    // Parsed aside, so a name clash found after a good parse still leaves the caller's list
    // untouched.
    std::vector<ParameterSet> parsed;
    const int r = ParsePgtFile(bytes.data(), bytes.size(), ownerName, parsed);
    if (r != PgtOk) return r;
    if (!PgtNamesDistinct(parsed, factoryName)) return PgtSameName;
    list.swap(parsed);
    return PgtOk;
}

int WritePgtFile(const std::wstring& path, const char16_t ownerName[32], const std::vector<ParameterSet>& list)
{
    std::uint32_t size = 0;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> blob(BuildParameterBlob(list, ownerName, &size), &std::free);
    if (!blob) return PgtNoMemory;
    // Opening with trunc empties an existing file, so a blob that could not be built has already
    // returned.
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    if (!out) return PgtCannotOpen;
    out.write(reinterpret_cast<const char*>(blob.get()), size);
    // Closing flushes the buffer, so a late write error shows in the stream state tested next.
    out.close();
    return out ? PgtOk : PgtCannotOpen;
}

bool PgtNameEquals(const char16_t* a, const char16_t* b)
{
    // Stops at the first difference or shared terminator, so a shorter string is not read past its
    // end.
    for (int i = 0; i < 128; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

bool PgtNamesDistinct(const std::vector<ParameterSet>& list, const std::u16string& factoryName)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (PgtNameEquals(list[i].name, factoryName.c_str())) return false;
        // Starting at i + 1 compares each pair once and no set with itself.
        for (std::size_t k = i + 1; k < list.size(); ++k)
            if (PgtNameEquals(list[i].name, list[k].name)) return false;
    }
    return true;
}

const char* PgtErrorKey(int result)
{
    switch (result) {
    case PgtOtherCamera:
        return "ids_pgtmsgproduct";
    case PgtBadFormat:
        return "ids_errfileformat";
    case PgtCannotOpen:
        return "ids_erropenfile";
    case PgtSameName:
        return "ids_errsamename";
    case PgtEmptyName:
        return "ids_errnullname";
    // PgtNoMemory ends here too.
    default:
        return "ids_errgeneric";
    }
}
