// Parameter-set files (.pgt): all named sets of one camera model, carried from one
// installation to another in the very layout the camera library stores them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "paramblob/ParameterBlob.h"

enum PgtResult : int {
    PgtOk = 0,
    PgtNoMemory = -1,
    PgtEmptyName = -2,
    PgtSameName = -3,
    PgtCannotOpen = -4,
    PgtBadFormat = -5,
    PgtOtherCamera = -6,
};

constexpr const wchar_t* PgtFileFilter = L"Parameter Files (*.pgt)|*.pgt|All Files (*.*)|*.*";

// The whole file in memory against the open camera's owner name (terminated UTF-16): 0 with
// `list` holding exactly the file's sets (older versions widened), -5 or -6; on failure the
// list is unchanged. The owner is compared before size and check value, so a damaged file of
// another camera still reports -6.
int ParsePgtFile(const std::uint8_t* bytes, std::size_t size, const char16_t* ownerName,
                 std::vector<ParameterSet>& list);
// Reads and parses a file (-4 cannot open; -5 empty or short read). `factoryName` is the
// factory entry's text: a file naming a set so, or two sets alike, gives -3 (the name
// dialogs never allow either). The list changes only on 0.
int ReadPgtFile(const std::wstring& path, const char16_t* ownerName, const std::u16string& factoryName,
                std::vector<ParameterSet>& list);
// Writes the list in the current version (-1 no memory, -4 cannot create).
int WritePgtFile(const std::wstring& path, const char16_t ownerName[32], const std::vector<ParameterSet>& list);

// Exact comparison of two terminated set names.
bool PgtNameEquals(const char16_t* a, const char16_t* b);
// A list in which no two names are alike and none is the factory entry's text.
bool PgtNamesDistinct(const std::vector<ParameterSet>& list, const std::u16string& factoryName);
// The translation key of a parameter-set result.
const char* PgtErrorKey(int result);
