/*
 * Checks what a save does to the folder around it and how default options are kept. A save that
 * fails must leave the old file, an error text and no temporary, and a later save clears what a
 * killed one left. The option tests use the registry below the maker and product names given to
 * iopt_init, which comes before reading or setting defaults, with iopt_fini closing the round.
 * Those defaults are shared by the whole process, as are the file size limit and signal handler
 * changed here, so each is put back.
 */
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "GravielTestUtil.h"
#include "win/Registry.h"

using namespace gvtest;

namespace {

// Sorted, since the order of a directory walk is unspecified. Names starting with a dot are listed
// too, so a temporary file left behind shows up.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(GravielSave, FailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    TempDir dir;
    auto small = MakeRgb24(8, 8);
    auto big = MakeRgb24(512, 512); // noise: far above the limit in every format
    // BMP is written from a buffer; a plain PNG by the encoder itself; a PNG with a
    // resolution from a buffer again.
    for (const char* name : {"keep.bmp", "keep.png", "keep.tif"}) {
        for (LONG ppm : {0, 5000}) {
            ASSERT_NE(Graviel_Save(dir.File(name).c_str(), small.get(), nullptr), 0);
            const auto before = ReadFile(dir.Narrow(name));
            big->biXPelsPerMeter = big->biYPelsPerMeter = ppm;
            rlimit old{};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
            // A write past the limit raises SIGXFSZ, which would end the process; with the signal
            // ignored, the write fails with EFBIG and the save sees an ordinary error. The 786432
            // bytes of pixels are far over the 65536 allowed.
            auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = old;
            limited.rlim_cur = 64 * 1024;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
            ImageInfo si{};
            const int result = Graviel_Save(dir.File(name).c_str(), big.get(), &si);
            // The limit and handler go back before the results are checked, because test output
            // written to a file falls under the limit as well. Only the soft limit was lowered, so
            // raising it again needs no privilege.
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);

            EXPECT_EQ(result, 0) << name << ppm;
            EXPECT_NE(si.errorText[0], 0) << name << ppm;
            EXPECT_EQ(ReadFile(dir.Narrow(name)), before) << name << ppm;
            EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{name}) << ppm;
        }
        // The next name needs an empty folder, as the listing is compared with a single name.
        std::filesystem::remove(dir.Narrow(name));
    }
}

TEST(GravielSave, WhatAKilledSaveLeftIsRemovedByTheNextSave)
{
    // A save killed midway leaves its hidden temporary file; the next save of that file
    // removes it, and nothing a living writer holds, nothing just written and nothing of
    // another file or of the user's.
    TempDir dir;
    auto small = MakeRgb24(8, 8);
    // A leftover goes only when it belongs to a.tif, is old and is unlocked. Files that miss one
    // of these points must survive: Ef5tSr is locked, Gh6qPo is fresh and Ij7nMl belongs to b.tif.
    // The extension at the end may be absent, as in Cd4wVu.
    const struct {
        const char* name;
        bool old, locked, removed;
    } files[] = {
        {".a.tif.gvtmp-Ab3xYz.tif", true, false, true},  {".a.tif.gvtmp-Cd4wVu", true, false, true},
        {".a.tif.gvtmp-Ef5tSr.tif", true, true, false},  {".a.tif.gvtmp-Gh6qPo.tif", false, false, false},
        {".b.tif.gvtmp-Ij7nMl.tif", true, false, false}, {"a.tif.backup", true, false, false},
    };
    std::vector<int> held;
    for (const auto& f : files) {
        const std::string path = dir.Narrow(f.name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << f.name;
        ASSERT_EQ(::write(fd, "part", 4), 4);
        if (f.old) {
            // Both times go back an hour, and only after the write, which would otherwise set the
            // modification time to now again.
            const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::futimens(fd, times), 0);
        }
        if (f.locked) {
            // An flock belongs to the open file description, so it also blocks a second open of
            // the file within this process, and the test can play the living writer. The
            // descriptor must stay open until the save is over, since closing it drops the lock.
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            held.push_back(fd);
        } else {
            ::close(fd);
        }
    }
    ASSERT_NE(Graviel_Save(dir.File("a.tif").c_str(), small.get(), nullptr), 0);
    for (const auto& f : files) EXPECT_EQ(std::filesystem::exists(dir.Narrow(f.name)), !f.removed) << f.name;
    for (int fd : held) ::close(fd);
}

TEST(GravielSave, RefusedSavesSayWhy)
{
    TempDir dir;
    auto rgb = MakeRgb24(8, 8);
    WriteFile(dir.Narrow("afile"), {1, 2, 3});
    auto deep = MakeDeep(8, 8);
    auto raw = MakeFlatRaw(8, 8, "RGGB", 8, 1, 2, 3);
    auto rle = MakeGrey8(8, 8);
    rle->biCompression = 2;
    auto wide = MakeRgb24(8, 8);
    // Only the header changes; the buffer still holds 8 x 8 pixels. The save has to refuse before
    // it reads a row, as one row of this width would be 210000 bytes.
    wide->biWidth = 70000;
    // A lone surrogate has no UTF-8 form, so this path cannot be turned into a file name.
    const wchar_t badPath[] = {L'/', L't', L'm', L'p', L'/', wchar_t(0xD800), L'.', L'p', L'n', L'g', 0};
    struct Case {
        const char* what;
        std::wstring path;
        ConstPackedDib image;
    } cases[] = {
        {"folder is a file", dir.File("afile/x.png"), rgb.get()},
        {"no extension", dir.File("x"), rgb.get()},
        {"deep to JPEG", dir.File("d.jpg"), deep.get()},
        {"raw to PNG", dir.File("r.png"), raw.get()},
        {"colour to DNG", dir.File("c.dng"), rgb.get()},
        {"RLE", dir.File("rle.bmp"), rle.get()},
        {"width 70000", dir.File("w.png"), wide.get()},
        {"surrogate in path", badPath, rgb.get()},
        {"no image", dir.File("n.png"), nullptr},
    };
    for (const Case& c : cases) {
        ImageInfo si{};
        EXPECT_EQ(Graviel_Save(c.path.c_str(), c.image, &si), 0) << c.what;
        EXPECT_NE(si.errorText[0], 0) << c.what;
    }
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"afile"});
}

TEST(GravielSave, RecordOptionsApplyOnlyToTheirFormat)
{
    TempDir dir;
    auto rgb = MakeRgb24(256, 256, true);
    ImageInfo low{};
    low.format = GRAVIEL_JPEG;
    low.options.value = 5;
    ASSERT_NE(Graviel_Save(dir.File("low.jpg").c_str(), rgb.get(), &low), 0);
    ImageInfo high{};
    high.format = GRAVIEL_JPEG;
    high.options.value = 100;
    ASSERT_NE(Graviel_Save(dir.File("high.jpg").c_str(), rgb.get(), &high), 0);
    EXPECT_LT(ReadFile(dir.Narrow("low.jpg")).size() * 2, ReadFile(dir.Narrow("high.jpg")).size());
    // A record for another format: the JPEG default is used instead.
    ImageInfo other{};
    other.format = GRAVIEL_PNG;
    other.options.value = 5;
    ASSERT_NE(Graviel_Save(dir.File("other.jpg").c_str(), rgb.get(), &other), 0);
    // The extension decides the format here. Had the 5 been taken as JPEG quality, the file would
    // be about as small as low.jpg instead of more than twice its size.
    EXPECT_GT(ReadFile(dir.Narrow("other.jpg")).size(), ReadFile(dir.Narrow("low.jpg")).size() * 2);
}

// The option defaults live in the process: a test that sets them puts the built-in ones
// back when it ends, so the saves of later tests in the same process see the built-in ones.
struct GravielDefaultsReset {
    // A destructor also runs when a failed ASSERT leaves the test early.
    ~GravielDefaultsReset() { iopt_init(nullptr, nullptr, nullptr); }
};

TEST(GravielOptions, DefaultsSurviveFiniAndInit)
{
    GravielDefaultsReset reset;
    iopt_init(HKEY_CURRENT_USER, L"GvMaker", L"GvProduct");
    GravielOptions jpeg{};
    iopt_get_default(&jpeg, GRAVIEL_JPEG);
    // This needs a registry without a JPEG value under these names; the test itself stores 77
    // there further down.
    EXPECT_EQ(jpeg.value, iopt_builtin_default(GRAVIEL_JPEG).value);
    GravielOptions mine{};
    mine.value = 77;
    mine.opt[1] = 1;
    iopt_set_default(GRAVIEL_JPEG, mine);
    GravielOptions tiff = iopt_builtin_default(GRAVIEL_TIFF);
    tiff.value = GRAVIEL_TIFF_DEFLATE;
    iopt_set_default(GRAVIEL_TIFF, tiff);
    // Both records must outlast this call and the init after it; the registry check at the end
    // shows where they are kept.
    iopt_fini();

    iopt_init(HKEY_CURRENT_USER, L"GvMaker", L"GvProduct");
    GravielOptions got{};
    iopt_get_default(&got, GRAVIEL_JPEG);
    EXPECT_EQ(std::memcmp(&got, &mine, sizeof got), 0);
    iopt_get_default(&got, GRAVIEL_TIFF);
    EXPECT_EQ(got.value, GRAVIEL_TIFF_DEFLATE);
    iopt_get_default(&got, GRAVIEL_PNG);
    EXPECT_EQ(got.value, iopt_builtin_default(GRAVIEL_PNG).value);
    // The stored value is a 12-byte REG_BINARY named by the short name.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\GvMaker\\GvProduct\\iopt", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(key, L"JPEG", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 12u);
    RegCloseKey(key);
    iopt_fini();
}

// Three stored values are bad: JPEG has 5 bytes instead of 12, PNG has the right length but a
// value out of range, and TIFF has the wrong registry type. Each must fall back to the whole
// built-in record. The good WebP value shows that the key really is read, since reading nothing
// would also give the other three their defaults.
TEST(GravielOptions, DamagedStoredValuesGiveTheBuiltInDefault)
{
    GravielDefaultsReset reset;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\GvMaker\\Damaged\\iopt", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const BYTE shortValue[5] = {50, 0, 0, 0, 0};
    RegSetValueEx(key, L"JPEG", 0, REG_BINARY, shortValue, sizeof shortValue);
    GravielOptions outOfRange{};
    outOfRange.value = 42; // PNG compression is 0..9
    RegSetValueEx(key, L"PNG", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&outOfRange), sizeof outOfRange);
    const DWORD dword = 3;
    RegSetValueEx(key, L"TIFF", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), sizeof dword);
    GravielOptions good{};
    good.value = 55;
    RegSetValueEx(key, L"WebP", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&good), sizeof good);
    RegCloseKey(key);

    iopt_init(HKEY_CURRENT_USER, L"GvMaker", L"Damaged");
    for (int f : {GRAVIEL_JPEG, GRAVIEL_PNG, GRAVIEL_TIFF}) {
        GravielOptions got{};
        iopt_get_default(&got, f);
        const GravielOptions builtin = iopt_builtin_default(f);
        EXPECT_EQ(std::memcmp(&got, &builtin, sizeof got), 0) << f;
    }
    GravielOptions webp{};
    iopt_get_default(&webp, GRAVIEL_WEBP);
    EXPECT_EQ(webp.value, 55);
    iopt_fini();
    // Asked after iopt_fini, so the answers must not depend on the options being open. The &&
    // chain accepts any nonzero answer, while the formats below must give exactly 0.
    EXPECT_EQ(iopt_bDlg(GRAVIEL_JPEG) && iopt_bDlg(GRAVIEL_PNG) && iopt_bDlg(GRAVIEL_TIFF) && iopt_bDlg(GRAVIEL_WEBP) &&
                  iopt_bDlg(GRAVIEL_JP2),
              1);
    for (int f : {0, 1, 7, 16, 17, 18}) EXPECT_EQ(iopt_bDlg(f), 0) << f;
}
