/*
 * Checks the choice of folders and file names for captures and recordings, against a real
 * temporary folder and a host object that answers the rename question. The fixture binds that host
 * to TheCaptureNamingHost for the life of each test, so the naming functions reach it without a
 * parameter. Results come back through reference arguments, while a RecordNamingSettings object
 * carries the counter from one call to the next. Tests create files between calls because the
 * names depend on the disk as well as on the counter. The NamingText tests at the end need neither
 * the folder nor the host.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "DialogTestSupport.h"
#include "HostDoubles.h"
#include "dialogs/CaptureNaming.h"
#include "graviel/Graviel.h"
#include "win/Profile.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, and the clock fixed at 15:45:01 on 20 January 2019.
class Naming : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/naming-XXXXXX";
        root = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root); }
    std::wstring Root() const { return root.wstring(); }
    static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
    fs::path root;
    // The fixed clock, and the rename question answered by the test.
    struct Application final : dialogtest::CaptureNamingHostBase {
        // Without a handler the question is answered yes and the offered name stays, so tests that
        // are not about renaming need not set one.
        bool AskRecordRename(std::wstring& name) override { return rename ? rename(name) : true; }
        std::function<bool(std::wstring& name)> rename;
    } application;
    // Members are destroyed in reverse order, so this has to stay below application: the scoped
    // reference then ends while the object it was given still exists.
    win::HostRef<CaptureNamingHost>::Scoped applicationRef{TheCaptureNamingHost, &application};
};

std::wstring NameOf(const std::wstring& path) { return fs::path(path).filename().wstring(); }

TEST_F(Naming, WithoutAStoredPathTheFolderIsTheDocumentsFolderAndProductCreatedOnFirstUse)
{
    const std::string docs = (root / "docs").string();
    const char* old = getenv("XDG_DOCUMENTS_DIR");
    // A later setenv may change the text getenv returned, so it is copied first. The pointer
    // itself is kept only to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    win::Profile profile;
    profile.SetRegistryKey(L"Brennomar\\NamingTest");
    profile.WriteProfileString(L"QuickSave", L"Path", L"");
    std::wstring folder;
    EXPECT_TRUE(GetSaveFolder(profile, L"QuickSave", L"Kelvaro", folder));
    EXPECT_EQ(folder, (root / "docs" / "Kelvaro").wstring());
    EXPECT_TRUE(fs::is_directory(folder));
    // A stored path is created with its missing parents.
    profile.WriteProfileString(L"Record", L"Path", (L"  " + Root() + L"/a/b/c ").c_str());
    EXPECT_TRUE(GetSaveFolder(profile, L"Record", L"Kelvaro", folder));
    // The two blanks before the stored path and the one after it are not part of the folder.
    EXPECT_EQ(folder, Root() + L"/a/b/c");
    EXPECT_TRUE(fs::is_directory(folder));
    // A plain file where the folder should be: no folder.
    Touch(root / "plain");
    profile.WriteProfileString(L"Auto", L"Path", (Root() + L"/plain").c_str());
    EXPECT_FALSE(GetSaveFolder(profile, L"Auto", L"Kelvaro", folder));
    // The environment belongs to the whole process, so it is put back for later tests. A variable
    // that was unset has to be removed again, as an empty one is not the same.
    if (old)
        setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_DOCUMENTS_DIR");
}

TEST_F(Naming, CounterNamesSkipFilesOnDiskAndStartAtOneInAnEmptyFolder)
{
    RecordNamingSettings record;
    RecordNamingValues v;
    v.subfolderMode = 0;
    std::wstring path;
    // Both start at 7 so that the zeros expected below must have been written by the call.
    unsigned seconds = 7, frames = 7;
    ASSERT_TRUE(NextRecordFileName(record, v, Root(), L"NA", true, path, seconds, frames));
    EXPECT_EQ(path, Root() + L"/0001.ser");
    EXPECT_EQ(seconds, 0u);
    EXPECT_EQ(frames, 0u);
    Touch(path);
    ASSERT_TRUE(NextRecordFileName(record, v, Root(), L"NA", true, path, seconds, frames));
    EXPECT_EQ(NameOf(path), L"0002.ser");

    // After a restart (a new record), with run-0001/0002 on disk.
    Touch(root / "run-0001.ser");
    Touch(root / "run-0002.ser");
    // This record knows nothing of the earlier calls, so the number 3 can only come from finding
    // run-0001 and run-0002 on disk.
    RecordNamingSettings restarted;
    v.prefix = L"run";
    v.limitTime = true;
    v.timeLimit = 90;
    v.limitFrame = true;
    v.frameLimit = 500;
    ASSERT_TRUE(NextRecordFileName(restarted, v, Root(), L"NA", true, path, seconds, frames));
    EXPECT_EQ(NameOf(path), L"run-0003.ser");
    // With their flags set the limits are handed on as given, 90 and 500; with the flags at their
    // defaults the first call gave 0 for both.
    EXPECT_EQ(seconds, 90u);
    EXPECT_EQ(frames, 500u);
}

TEST_F(Naming, TimeNamesTakeANumberWithinOneSecond)
{
    RecordNamingSettings record;
    RecordNamingValues v;
    v.subfolderMode = 0;
    v.nameFormat = 1;
    v.fileType = 1;
    v.prefix = L"m";
    std::wstring path;
    unsigned seconds, frames;
    ASSERT_TRUE(NextRecordFileName(record, v, Root(), L"NA", true, path, seconds, frames));
    // A time name joins the prefix directly, while a counter name puts a hyphen between them as in
    // run-0003. File type 1 gives avi where the default gave ser.
    EXPECT_EQ(NameOf(path), L"m20190120154501.avi");
    Touch(path);
    ASSERT_TRUE(NextRecordFileName(record, v, Root(), L"NA", true, path, seconds, frames));
    // The clock stands still, so the second name would equal the first; the file on disk forces
    // the number in brackets.
    EXPECT_EQ(NameOf(path), L"m20190120154501(1).avi");
    // The other three patterns.
    const wchar_t* expected[] = {L"m190120154501.avi", nullptr, L"m19-01-20-15-45-01.avi", L"m2019-01-20-15-45-01.avi"};
    // The format is the index into expected. Format 1 was checked above, hence the null entry
    // there, which this loop must not reach. No file is created in the loop, so no name gets a
    // number.
    for (int format : {0, 2, 3}) {
        v.nameFormat = format;
        ASSERT_TRUE(NextRecordFileName(record, v, Root(), L"NA", true, path, seconds, frames));
        EXPECT_EQ(NameOf(path), expected[format]);
    }
}

TEST_F(Naming, TheRenameQuestionNamesTheRecordingAndItsCancelLeavesTheOutputAlone)
{
    RecordNamingSettings record;
    RecordNamingValues v;
    v.subfolderMode = 0;
    v.showRenameDlg = true;
    std::wstring answer = L"test";
    bool ok = true;
    std::wstring offered;
    // The captures are by reference: changing answer or ok further down changes what the next call
    // gets, without a new handler. The handler must not be called once this body has returned.
    application.rename = [&](std::wstring& name) {
        offered = name;
        name = answer;
        return ok;
    };
    std::wstring path;
    unsigned seconds, frames;
    ASSERT_TRUE(NextRecordFileName(record, v, Root(), L"NA", true, path, seconds, frames));
    // The question is given the bare counter name, without folder or extension; the extension is
    // added to whatever comes back.
    EXPECT_EQ(offered, L"0001");
    EXPECT_EQ(NameOf(path), L"test.ser");
    Touch(path);
    ASSERT_TRUE(NextRecordFileName(record, v, Root(), L"NA", true, path, seconds, frames));
    // The answer is "test" again, and since test.ser now exists the typed name is numbered just as
    // a time name is.
    EXPECT_EQ(NameOf(path), L"test(1).ser");
    // Not asked when the caller allows no rename.
    offered.clear();
    ASSERT_TRUE(NextRecordFileName(record, v, Root(), L"NA", false, path, seconds, frames));
    EXPECT_TRUE(offered.empty());
    // Neither 0001.ser nor 0002.ser was ever created, so the 3 comes from the record's counter:
    // the two renamed recordings used up 1 and 2.
    EXPECT_EQ(NameOf(path), L"0003.ser");

    ok = false;
    path = L"untouched";
    EXPECT_FALSE(NextRecordFileName(record, v, Root(), L"NA", true, path, seconds, frames));
    EXPECT_EQ(path, L"untouched");
    // The counter stands at 4 after the numbers 1 to 3 were given out and a fourth question was
    // cancelled.
    EXPECT_EQ(record.counter, 4u);
    // A typed name that would leave the folder is refused like a Cancel.
    ok = true;
    // The answers are a step to the parent, the bare parent, a separator inside the name, and
    // blanks only. The path still holds the marker set before the Cancel, so a write by one of
    // these calls would show.
    for (const wchar_t* bad : {L"../x", L"..", L"a/b", L"  "}) {
        answer = bad;
        EXPECT_FALSE(NextRecordFileName(record, v, Root(), L"NA", true, path, seconds, frames)) << bad;
        EXPECT_EQ(path, L"untouched");
    }
}

TEST_F(Naming, SubfoldersFollowTheModesAndATargetIsOneLevelBelowTheBase)
{
    std::wstring out;
    // Mode 6 puts the target below the date folder, but the target "NA" adds no folder at all.
    // Compare "a/b" in the same mode further down, which gives base/20190120/ab.
    AppendCaptureSubfolder(L"base", 6, L"NA", out);
    EXPECT_EQ(out, L"base/20190120");
    AppendCaptureSubfolder(L"base", 5, L"M42", out);
    EXPECT_EQ(out, L"base/M42/2019/01/20");
    const struct {
        int mode;
        const wchar_t* expected;
    } modes[] = {{0, L"base"},
                 {1, L"base/M42"},
                 {2, L"base/20190120"},
                 {3, L"base/2019/01/20"},
                 {4, L"base/M42/20190120"},
                 {7, L"base/2019/01/20/M42"},
                 {8, L"base"}};
    // Modes 0 and 8 both leave the base as it is. The others differ in whether the date is one
    // folder or three, and in the order: mode 5 gives M42/2019/01/20 and mode 7 gives
    // 2019/01/20/M42.
    for (const auto& m : modes) {
        AppendCaptureSubfolder(L"base", m.mode, L"M42", out);
        EXPECT_EQ(out, m.expected) << m.mode;
    }
    // These numbers are not the capture modes: here 1 is the single date folder and 2 the nested
    // one, while the capture modes use 2 and 3 for them.
    AppendDateFolder(L"base", 0, out);
    EXPECT_EQ(out, L"base");
    AppendDateFolder(L"base", 1, out);
    EXPECT_EQ(out, L"base/20190120");
    AppendDateFolder(L"base", 2, out);
    EXPECT_EQ(out, L"base/2019/01/20");

    // Targets from the list or the profile never lead out of the base or date folder.
    const struct {
        const wchar_t* target;
        const wchar_t* mode1;
        const wchar_t* mode6;
    } targets[] = {{L"../../x", L"base/....x", L"base/20190120/....x"},
                   {L"a/b", L"base/ab", L"base/20190120/ab"},
                   {L"..", L"base", L"base/20190120"},
                   {L"C:\\x", L"base/Cx", L"base/20190120/Cx"},
                   {L".", L"base", L"base/20190120"}};
    // Separators and colons are dropped and the rest is kept as one name, so "../../x" becomes
    // "....x". A target that is only "." or ".." adds no folder.
    for (const auto& t : targets) {
        AppendCaptureSubfolder(L"base", 1, t.target, out);
        EXPECT_EQ(out, t.mode1) << t.target;
        AppendCaptureSubfolder(L"base", 6, t.target, out);
        EXPECT_EQ(out, t.mode6) << t.target;
    }
}

TEST_F(Naming, TheRecordFolderIsMadeWithItsSubfolders)
{
    RecordNamingSettings record;
    std::wstring out;
    PrepareRecordFolder(record, Root(), 5, L"M42", out);
    EXPECT_EQ(out, Root() + L"/M42/2019/01/20");
    EXPECT_TRUE(fs::is_directory(out));
    // The record keeps the bare base folder, while out carries the full path with the target and
    // the date.
    EXPECT_EQ(record.folder, Root());
}

TEST(NamingText, BlanksAndInvalidCharacters)
{
    const struct {
        const wchar_t* in;
        const wchar_t* cut;
    } cuts[] = {{L" bmp", L" bmp"}, {L"bmp (BMP)", L"bmp"}, {L"", L""}, {L"tif", L"tif"}};
    // A blank in first place cuts nothing, so " bmp" stays whole, while "bmp (BMP)" loses its
    // description.
    for (const auto& c : cuts) {
        std::wstring t = c.in;
        CutAtFirstBlank(t);
        EXPECT_EQ(t, c.cut);
    }
    // One character at a time is put behind a valid letter, so a failure points at that character.
    for (wchar_t bad : std::wstring(L"<>:\"/\\|?*")) {
        EXPECT_FALSE(IsValidFileName(std::wstring(L"a") + bad)) << static_cast<int>(bad);
    }
    EXPECT_TRUE(IsValidFileName(L"M 42 é"));
    std::wstring t = L"a<b>c:d\"e/f\\g|h?i*j";
    StripInvalidFileChars(t);
    // The nine invalid characters vanish without a substitute and the ten letters close up in
    // their order.
    EXPECT_EQ(t, L"abcdefghij");
}

TEST(NamingText, ImageTypesFollowTheFormatFlagsPerMode)
{
    std::vector<std::wstring> astro, micro, microBmp;
    FillImageTypeList(astro, true, false);
    FillImageTypeList(micro, false, false);
    FillImageTypeList(microBmp, false, true);
    std::size_t expectAstro = 0, expectMicro = 0;
    // The expected counts are taken from the library's own table, so the test holds whichever
    // formats the library was built with. An entry with a zero format ends the table.
    for (const GravielFmtTableEntry* e = Graviel_FmtInfo(); e->format; ++e) {
        const bool writes = (e->flags1 & GRAVIEL_FMTINFO_WRITES) && (e->flags2 & GRAVIEL_FMTINFO2_RGB24);
        expectAstro += writes;
        // Outside astronomy mode a format must support Exif as well as be writable. The bool adds
        // 0 or 1.
        expectMicro += writes && Graviel_SupportExif(e->format);
    }
    // If the Exif condition dropped nothing, the two modes could not be told apart by their
    // lengths.
    ASSERT_GT(expectAstro, expectMicro);
    ASSERT_GT(expectMicro, 0u);
    // FITS is offered in astronomy mode, once: the image-file table's entry when it lists one.
    std::vector<std::wstring> extensions;
    for (const std::wstring& t : astro) {
        // The extension is the text before the first blank. Without a blank, find gives npos and
        // substr takes the whole text.
        const std::wstring ext = t.substr(0, t.find(L' '));
        EXPECT_EQ(std::count(extensions.begin(), extensions.end(), ext), 0) << "listed twice: " << t;
        extensions.push_back(ext);
    }
    EXPECT_EQ(std::count(extensions.begin(), extensions.end(), L"fit"), 1);
    ASSERT_GE(astro.size(), expectAstro);
    ASSERT_LE(astro.size(), expectAstro + 1);
    ASSERT_EQ(micro.size(), expectMicro);
    // The last argument adds exactly one entry, and it goes to the end of the list.
    ASSERT_EQ(microBmp.size(), expectMicro + 1);
    EXPECT_EQ(microBmp.back(), L"bmp (BMP)");
    // Each entry names a format the file-type box finds again.
    for (std::size_t i = 0; i < micro.size(); ++i) EXPECT_NE(FileTypeFormat(micro[i]), 0) << micro[i];
    EXPECT_EQ(FileTypeFormat(L""), 0);
    EXPECT_EQ(FileTypeFormat(L"tif (TIFF)"), Graviel_GetExtFmt(L"a.tif"));
}

} // namespace
