// The kernel page in the filter sheet, its editor and its files.
#include <gtest/gtest.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <csignal>
#include <sys/resource.h>

#include "FilterTestSupport.h"
#include "analysis/FilterDialogs.h"
#include "analysis/FilterSheet.h"
#include "analysis/KernelPage.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "view/ViewCommands.h"
#include "view/ViewHosts.h"
#include "win/Registry.h"

using namespace analysistest;
using namespace kernelpage;

namespace {

// Gives each test the state of a first opening: an empty settings key and neither kernel file.
// PdSettingsKey is global, so only one bench may be alive at a time. The files and the registry
// tree stay behind after a test, and the next constructor removes them.
struct KernelBench : DialogBench {
    HKEY key = nullptr;
    std::filesystem::path mor = KernelFilePath(L"morkernel.dat"), con = KernelFilePath(L"conkernel.dat");
    KernelBench()
    {
        // The tree must go before the key is created, or a FirstOpen value written by an earlier
        // test would make the next opening a later one.
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar\\AnalysisTests");
        RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Brennomar\\AnalysisTests\\pddll", 0, nullptr, 0, KEY_ALL_ACCESS,
                       nullptr, &key, nullptr);
        PdSettingsKey = key;
        // These two hooks lead the filter command in Run to the filter dialog.
        host.services.slots.ImageDialogKnows = &FilterDialogKnows;
        host.services.slots.ImageDialog = &RunFilterDialog;
        std::filesystem::remove(mor);
        std::filesystem::remove(con);
    }
    ~KernelBench()
    {
        // The global is cleared before the handle is closed, so that it never names a closed key.
        PdSettingsKey = nullptr;
        RegCloseKey(key);
    }
    // The sheet on the kernel page with `script`.
    void Run(std::function<void(CKerPage&)> script)
    {
        // The first run opens the image and later runs use the same view, so a test can open the
        // sheet several times on one bench.
        if (!view) view = Open(MakeImage(40, 30, 24));
        // The command stays in the sheet's modal loop until the sheet ends, so the script is
        // handed over to run inside that loop.
        Drive<CFilterSheet>([&] { view->RunCommand(cmd::Filter); },
                            [script](CFilterSheet& sheet) {
                                sheet.SetActivePage(3);
                                // The cast result is dereferenced unchecked: page 3 has to be the
                                // kernel page.
                                script(*dynamic_cast<CKerPage*>(sheet.Page(3)));
                                // A script may have closed the sheet itself. Otherwise it is
                                // cancelled here, as the command would not return while the sheet
                                // is modal.
                                if (sheet.IsModal()) sheet.EndModal(wxID_CANCEL);
                            });
    }
    // Null until the first Run.
    CScopeView* view = nullptr;
};

// Copies the names in list order, so a list can be compared with its own earlier state after an
// edit.
std::vector<std::wstring> Names(const KernelList& list)
{
    std::vector<std::wstring> names;
    for (const Kernel* k : list.Items()) names.push_back(k->name);
    return names;
}

// Pointer and length come from separate reads, so the file must not change during the call. The
// pointer's temporary lives until the end of the full expression, by which time the string has
// copied the bytes.
std::string FileBytes(const std::filesystem::path& p)
{
    return viewtest::ReadBytes(p).empty() ? std::string()
                                          : std::string(reinterpret_cast<const char*>(viewtest::ReadBytes(p).data()),
                                                        viewtest::ReadBytes(p).size());
}

// Appends the lowest byte first whatever the machine's byte order: 2 becomes 02 00 00 00 and -1
// becomes four FF bytes. The unsigned cast keeps the shift free of sign extension.
void PutInt(std::string& s, std::int32_t v)
{
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
}

void WriteFile(const std::filesystem::path& p, const std::string& bytes)
{
    viewtest::WriteBytes(p, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// The editor runs inside the sheet's modal loop: `script` acts on it once it runs and the
// editor is closed when the script leaves it open.
void InEditor(const std::function<void()>& start, const std::function<void(CKerStructDlg&)>& script)
{
    // Stays false when start opens no editor. Without this flag the checks inside a script that
    // was never run would pass unnoticed.
    bool ran = false;
    // Queued before start is called, because start returns only when the editor has closed. The
    // editor's own modal loop then delivers the call.
    wxTheApp->CallAfter([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* editor = dynamic_cast<CKerStructDlg*>(w); editor && editor->IsModal()) {
                ran = true;
                script(*editor);
                // A script that pressed OK successfully has already ended the loop, and it must
                // not be ended twice.
                if (editor->IsModal()) editor->EndModal(wxID_CANCEL);
                return;
            }
    });
    start();
    EXPECT_TRUE(ran) << "the editor did not run";
}

} // namespace

TEST(KernelPage, FirstOpeningWritesBothFilesAndLaterOpeningsTrustThem)
{
    KernelBench bench;
    bench.Run([](CKerPage& page) {
        EXPECT_EQ(page.m_elements.Size(), 9u);
        EXPECT_EQ(page.m_kernels.Size(), 25u);
        EXPECT_EQ(page.ListBox()->GetCount(), 25u); // convolution mode
        EXPECT_EQ(page.ListBox()->GetString(12), "sculpt ");
    });
    ASSERT_TRUE(std::filesystem::exists(bench.mor));
    ASSERT_TRUE(std::filesystem::exists(bench.con));
    // Starts at 1, so the 0 expected below can only have come from the stored value.
    DWORD first = 1;
    EXPECT_TRUE(filtersheet::ValuePresent(L"Share_Data", L"FirstOpen", first));
    EXPECT_EQ(first, 0u);
    // The files hold the built-ins and read back to the same bytes.
    KernelList elements, kernels;
    ASSERT_EQ(ReadKernelFile(bench.mor, elements), KernelFileRead::Ok);
    ASSERT_EQ(ReadKernelFile(bench.con, kernels), KernelFileRead::Ok);
    EXPECT_EQ(elements.Size(), 9u);
    EXPECT_EQ(kernels.Size(), 25u);
    // Writing the list that was read gives the same bytes, so reading loses nothing that the file
    // format holds.
    EXPECT_EQ(KernelFileBytes(elements), FileBytes(bench.mor));
    EXPECT_EQ(KernelFileBytes(kernels), FileBytes(bench.con));

    // Without the structuring-element file: the built-in lists, and nothing written.
    std::filesystem::remove(bench.mor);
    const auto conTime = std::filesystem::last_write_time(bench.con);
    // FirstOpen is 0 by now, so the missing file does not turn this into a first opening again.
    bench.Run([](CKerPage& page) {
        EXPECT_EQ(page.m_elements.Size(), 9u);
        EXPECT_EQ(page.m_kernels.Size(), 25u);
    });
    EXPECT_FALSE(std::filesystem::exists(bench.mor));
    EXPECT_EQ(std::filesystem::last_write_time(bench.con), conTime);
}

TEST(KernelPage, EditorKeepsRenamesAndRefusesEmptyKernels)
{
    KernelBench bench;
    bench.Run([](CKerPage& page) {
        const std::vector<std::wstring> before = Names(page.m_kernels);
        const int horz = page.m_kernels.Find(L"horzedge 3x3");
        ASSERT_GE(horz, 0);
        // Unchanged: OK leaves the list.
        page.ListBox()->SetSelection(horz);
        // Selecting in code sends no event in wxWidgets, so the handler is called by hand.
        page.OnSelChange();
        InEditor([&] { page.OnEdit(); }, [](CKerStructDlg& editor) { Press(&editor, wxID_OK); });
        EXPECT_EQ(Names(page.m_kernels), before);
        // Renamed: a new entry beside the old one.
        InEditor([&] { page.OnEdit(); },
                 [](CKerStructDlg& editor) {
                     SetDlgItemText(&editor, Name, "my edge");
                     Press(&editor, wxID_OK);
                 });
        EXPECT_EQ(page.m_kernels.Size(), before.size() + 1);
        EXPECT_GE(page.m_kernels.Find(L"horzedge 3x3"), 0);
        const int mine = page.m_kernels.Find(L"my edge");
        ASSERT_GE(mine, 0);
        EXPECT_EQ(page.ListBox()->GetSelection(), mine);
        const Kernel* a = page.m_kernels.At(static_cast<std::size_t>(mine));
        const Kernel* b = page.m_kernels.At(static_cast<std::size_t>(page.m_kernels.Find(L"horzedge 3x3")));
        // The renamed entry keeps as many points as the kernel it was made from.
        EXPECT_EQ(a->count, b->count);
        // A new kernel with every cell 0 is refused.
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        InEditor([&] { page.OnNew(); },
                 [](CKerStructDlg& editor) {
                     SetDlgItemText(&editor, Name, "zero");
                     // OnOK is called directly to see its result. A refusal leaves the editor
                     // open, so the script closes it.
                     EXPECT_FALSE(editor.OnOK());
                     editor.EndModal(wxID_CANCEL);
                 });
        EXPECT_EQ(boxes.Last().text, lingrel_string("ids_pdinputvalue"));
        EXPECT_LT(page.m_kernels.Find(L"zero"), 0);
    });
    // The file holds the new entry.
    KernelList kernels;
    // Run ended the sheet with Cancel, so an edited kernel reaches the file without the sheet
    // being confirmed.
    ASSERT_EQ(ReadKernelFile(bench.con, kernels), KernelFileRead::Ok);
    EXPECT_GE(kernels.Find(L"my edge"), 0);
}

TEST(KernelPage, EditorGridAndPoints)
{
    KernelBench bench;
    bench.Run([](CKerPage& page) {
        ui::test::PickRadio(&page, Morphological);
        EXPECT_EQ(page.m_mode, 1);
        InEditor([&] { page.OnNew(); },
                 [](CKerStructDlg& editor) {
                     // Width 3 to 5: the grid is cleared and the anchor moves to column 2.
                     editor.Cell(0, 0)->SetValue("4");
                     SetDlgItemText(&editor, Width, "5");
                     // The handler reads the new width from the field: 5 columns by 3 rows make 15
                     // cells, and the anchor goes to 5 / 2 = 2.
                     editor.OnSizeSpin(true);
                     EXPECT_EQ(editor.CellCount(), 15);
                     EXPECT_EQ(editor.Cell(0, 0)->GetValue(), "0");
                     EXPECT_EQ(editor.m_anchorX, 2);
                     EXPECT_EQ(GetDlgItemText(&editor, XOffset), "2");
                     // A 1 x 3 column anchored at (0, 1).
                     SetDlgItemText(&editor, Width, "1");
                     SetDlgItemText(&editor, Height, "3");
                     editor.OnSizeKillFocus();
                     EXPECT_EQ(editor.CellCount(), 3);
                     // The anchor is entered after the size, since a change of size moves it.
                     SetDlgItemText(&editor, XOffset, "0");
                     SetDlgItemText(&editor, YOffset, "1");
                     editor.OnOffsetSpin();
                     for (int row = 0; row < 3; ++row) editor.Cell(0, row)->SetValue("1");
                     SetDlgItemText(&editor, Name, "column");
                     Press(&editor, wxID_OK);
                 });
        const int at = page.m_elements.Find(L"column");
        ASSERT_GE(at, 0);
        const Kernel* k = page.m_elements.At(static_cast<std::size_t>(at));
        ASSERT_EQ(k->count, 3);
        // Pairs of x and y relative to the anchor, with y growing upwards: x is column - 0 and y
        // is 1 - row, so rows 0, 1 and 2 give 1, 0 and -1.
        const std::int32_t expected[] = {0, 1, 0, 0, 0, -1};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(k->offsets[i], expected[i]) << i;
        // An offset outside the frame is refused (not the fixed 0..8).
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        InEditor([&] { page.OnNew(); },
                 [](CKerStructDlg& editor) {
                     SetDlgItemText(&editor, Name, "bad anchor");
                     // One set cell keeps the kernel from being refused as empty, which leaves the
                     // anchor as the reason.
                     editor.Cell(1, 1)->SetValue("1");
                     SetDlgItemText(&editor, XOffset, "5");
                     EXPECT_FALSE(editor.OnOK());
                     editor.EndModal(wxID_CANCEL);
                 });
        EXPECT_EQ(boxes.Count(), 1);
        EXPECT_LT(page.m_elements.Find(L"bad anchor"), 0);
    });
}

TEST(KernelFiles, SingleByteNamesAndDamagedFiles)
{
    KernelBench bench;
    const std::filesystem::path path = bench.mor.parent_path() / "test-kernels.dat";
    // One record without the marker, its name in Windows-1252 ("Stra\xdfe").
    auto record = [](std::string& s, int w, int h, int ax, int ay, std::vector<std::int32_t> points,
                     const std::string& name, bool utf16) {
        // The record starts with width, height, anchor x, anchor y, the number of points and a 0.
        // The coordinates follow, two per point, which is why the size is halved.
        for (int v : {w, h, ax, ay, static_cast<int>(points.size() / 2), 0}) PutInt(s, v);
        for (int v : points) PutInt(s, v);
        // The length counts characters, not bytes, so it is the same for both name encodings.
        PutInt(s, static_cast<std::int32_t>(name.size()));
        for (char c : name) {
            s.push_back(c);
            // A zero after each byte makes UTF-16 with the low byte first, which is right only for
            // the ASCII names used with it.
            if (utf16) s.push_back(0);
        }
        // The record ends with one number per point.
        for (std::size_t i = 0; i < points.size() / 2; ++i) PutInt(s, 1);
    };
    std::string old;
    // The old layout begins with the record count itself, where the newer one has -1 and then the
    // count.
    PutInt(old, 2);
    // The name literal is split because \xdf followed directly by e would be read as one longer
    // hex escape.
    record(old, 3, 3, 1, 1, {0, 0, 1, 0},
           "Stra\xdf"
           "e",
           false);
    record(old, 2, 1, 0, 0, {1, 0}, "pair", false);
    WriteFile(path, old);
    KernelList list;
    EXPECT_EQ(ReadKernelFile(path, list), KernelFileRead::Ok);
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(std::wstring(list.At(0)->name), L"Stra\u00dfe");
    // Found only if the reader consumed exactly the first record, including its one-byte
    // characters.
    EXPECT_EQ(list.At(1)->offsets[0], 1);

    // Damage: the complete records before it stay.
    const struct {
        const char* what;
        std::string bytes;
    } damaged[] = {
        {"huge count",
         [&] {
             std::string s;
             PutInt(s, -1);
             // The count promises far more records than the one that follows, so it cannot be used
             // to size anything.
             PutInt(s, 0x7FFFFFFF);
             record(s, 3, 3, 1, 1, {0, 0}, "a", true);
             return s;
         }()},
        {"huge point count",
         [&] {
             std::string s;
             PutInt(s, -1);
             PutInt(s, 2);
             record(s, 3, 3, 1, 1, {0, 0}, "a", true);
             // At two 4-byte coordinates per point, 0x40000000 points need 2^33 bytes, which wraps
             // to 0 in 32-bit arithmetic.
             for (int v : {3, 3, 1, 1, 0x40000000, 0}) PutInt(s, v);
             return s;
         }()},
        {"huge name",
         [&] {
             std::string s;
             PutInt(s, -1);
             PutInt(s, 2);
             record(s, 3, 3, 1, 1, {0, 0}, "a", true);
             // Two bytes per character double this length to 0xFFFFFFE0, which is -32 as a signed
             // 32-bit number.
             for (int v : {3, 3, 1, 1, 0, 0, 0x7FFFFFF0}) PutInt(s, v);
             return s;
         }()},
        {"point outside",
         [&] {
             std::string s;
             PutInt(s, -1);
             PutInt(s, 2);
             record(s, 3, 3, 1, 1, {0, 0}, "a", true);
             // With the anchor in column 1 of 3, x may run from -1 to 1, so 5 is outside.
             record(s, 3, 3, 1, 1, {5, 0}, "b", true);
             return s;
         }()},
        {"anchor outside",
         [&] {
             std::string s;
             PutInt(s, -1);
             PutInt(s, 2);
             record(s, 3, 3, 1, 1, {0, 0}, "a", true);
             // Columns are 0 to 2, so anchor 3 is just outside. The record has no points, so
             // nothing else can fail it.
             record(s, 3, 3, 3, 1, {}, "b", true);
             return s;
         }()},
        {"truncated",
         [&] {
             std::string s;
             PutInt(s, -1);
             PutInt(s, 2);
             record(s, 3, 3, 1, 1, {0, 0}, "a", true);
             record(s, 3, 3, 1, 1, {0, 0, 1, 1}, "bcd", true);
             // Cuts into the last number only: everything before it in the second record is
             // complete, and the record is still dropped.
             s.resize(s.size() - 3);
             return s;
         }()},
    };
    for (const auto& d : damaged) {
        WriteFile(path, d.bytes);
        KernelList read;
        // The result reports the damage while the list still receives the records read up to it.
        EXPECT_EQ(ReadKernelFile(path, read), KernelFileRead::Damaged) << d.what;
        ASSERT_EQ(read.Size(), 1u) << d.what;
        EXPECT_EQ(std::wstring(read.At(0)->name), L"a") << d.what;
    }
    std::filesystem::remove(path);
}

TEST(KernelFiles, AFailedWriteKeepsTheOldFile)
{
    KernelBench bench;
    const std::filesystem::path path = bench.mor.parent_path() / "limit-kernels.dat";
    KernelList small, large;
    AppendBuiltinElements(small);
    AppendBuiltinConvolution(large);
    ASSERT_TRUE(WriteKernelFile(path, small));
    const std::string before = FileBytes(path);
    ASSERT_EQ(before, KernelFileBytes(small));
    // A file size limit below the new file's size: the write fails, the old file stays and
    // no temporary is left beside it.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ ends the process by default. Ignored, it lets the write fail with EFBIG, so it is
    // set before the limit is lowered and restored after the limit is.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard limit again.
    limit.rlim_cur = before.size() + 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = WriteKernelFile(path, large);
    // Saved at once, since the calls that follow may change errno. The checks wait until the limit
    // is lifted, as it applies to every file the process writes.
    const int error = errno;
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(FileBytes(path), before);
    int files = 0;
    // Matches by prefix, so a temporary named after the target with a suffix would be counted too.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        if (entry.path().filename().string().rfind("limit-kernels.dat", 0) == 0) ++files;
    EXPECT_EQ(files, 1);
    std::filesystem::remove(path);
}
