// Folders and file names of what the application writes without asking: quick saves,
// time-lapse and astronomy captures, batch saves and recordings. No wx here: the values live
// in the application object's settings and reach these functions as arguments, local time
// and the record rename question come from the application's naming host, so the rules run
// headless.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "win/HostRef.h"

namespace win {
class Profile;
}

// The nine characters a file name may not hold, in their order.
inline constexpr const wchar_t* InvalidFileNameChars = L"<>:\"/\\|?*";

// The local-time patterns of name formats 0..3; format 4 is a four-digit counter.
extern const wchar_t* const NameTimeFormats[4];

// What naming needs of the application: the local time names are made at, and the record
// rename question (the name without its extension in and out; false on Cancel). The shell
// implements it.
class CaptureNamingHost {
public:
    virtual ~CaptureNamingHost() = default;
    virtual std::tm LocalTime() = 0;
    virtual bool AskRecordRename(std::wstring& name) = 0;
};
extern win::HostRef<CaptureNamingHost> TheCaptureNamingHost;
// The host's local time, and the system's.
std::tm NamingLocalTime();
std::tm SystemLocalTime();

// Recordings in astronomy mode. The values are the application's settings (read through a
// reference, so each is kept in one place); the folder cache and the counter are the
// record's own state.
struct RecordNamingSettings {
    std::wstring folder; // cache, filled on first use
    unsigned counter = 0;
};

// Astronomy captures and time-lapse: the capture folder cache (the other values are the
// application's settings).
struct AstroCaptureSettings {
    std::wstring folder;
};

// The recording values a name is made from (the application's settings as they stand).
struct RecordNamingValues {
    std::wstring prefix;
    int fileType = 0; // 0 SER, 1 AVI
    int nameFormat = 4;
    bool limitTime = false;
    int timeLimit = 60;
    bool limitFrame = false;
    int frameLimit = 1000;
    int subfolderMode = 6;
    bool showRenameDlg = false;
};

// The XDG documents folder ($XDG_DOCUMENTS_DIR, else ~/Documents).
std::filesystem::path DocumentsFolder();
// True when `folder` is a directory afterwards; missing parents are created too.
bool EnsureFolder(const std::wstring& folder);
// The base folder of a profile section ("QuickSave", "Auto", "Autoastro", "Record"): its
// Path value, else the documents folder with the product name appended; created when
// missing. False when there is none.
bool GetSaveFolder(const win::Profile& profile, const wchar_t* section, const std::wstring& productName,
                   std::wstring& out);

void CutAtFirstBlank(std::wstring& text);
bool IsValidFileName(const std::wstring& text);
void StripInvalidFileChars(std::wstring& text);
// Joins one or more levels ("a/b" style) to a folder with '/'.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// The microscope date subfolder (mode 0 none, 1 "%Y%m%d", 2 three levels).
void AppendDateFolder(const std::wstring& base, int mode, std::wstring& out);
// The astronomy subfolder of modes 0..7 with the target. A target is one level at most:
// invalid characters are stripped, and an empty name, ".", ".." and "NA" count as none.
void AppendCaptureSubfolder(const std::wstring& base, int mode, const std::wstring& target, std::wstring& out);
// The target as the one folder level it may become (empty for none).
std::wstring TargetFolderLevel(const std::wstring& target);

// The record folder with its subfolder, created when missing (a failure is not reported).
// Fills the cache from `baseFolder` when it is empty.
void PrepareRecordFolder(RecordNamingSettings& record, const std::wstring& baseFolder, int subfolderMode,
                         const std::wstring& target, std::wstring& out);
// The file name (no folder) of the next numbered recording of the prefix and type ("avi",
// "ser") in the folder: the first free number past both `counter` and the highest number such
// a recording there carries, so numbering goes on where an earlier run of the program stopped.
// `counter` receives that number.
std::wstring NextNumberedRecordName(const std::wstring& folder, const std::wstring& prefix, const std::wstring& type,
                                    unsigned& counter);
// The full path of the next recording and its two limits (0 = none); false after Cancel in
// the rename question or when the time cannot be formatted, the output then untouched.
bool NextRecordFileName(RecordNamingSettings& record, const RecordNamingValues& values, const std::wstring& baseFolder,
                        const std::wstring& target, bool renameAllowed, std::wstring& path, unsigned& timeLimit,
                        unsigned& frameLimit);

// The number part of a name: format 4 the counter in four digits, formats 0..3 the local
// time in their pattern (empty when it cannot be formatted).
std::wstring NameNumberPart(int nameFormat, unsigned counter);

// The image types a capture may be saved as, "ext (Name)" each.
void FillImageTypeList(std::vector<std::wstring>& list, bool astronomy, bool bmpOption);
// The format id of a file-type box text ("tif (TIFF)"), 0 when none.
int FileTypeFormat(const std::wstring& text);
