// The dye file, the dye list editor, the colour selection and the hue strip.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "AnalysisTestSupport.h"
#include "analysis/DyeFile.h"
#include "analysis/DyeListDlg.h"
#include "analysis/SelectColorDlg.h"
#include "lingrel/Lingrel.h"
#include "ui/MessageBox.h"
#include "win/ModulePath.h"

using namespace analysistest;

namespace {
// Parent folders are made first, so a test can write into a folder such as "bin" that does not
// exist yet. Binary mode keeps the mixed line ends as given, and the temporary stream closes at
// the end of the statement, so the bytes can be read back at once.
void Write(const std::filesystem::path& p, const std::string& bytes)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A file that can't be opened reads as an empty string.
std::string Read(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers every box with `answer` and records the texts.
struct Boxes {
    // The handler captures `this`, so the object must stay where it was built until its destructor
    // puts the previous handler back.
    explicit Boxes(int answer)
    {
        previous = ui::SetMessageBoxHandler([this, answer](const ui::MessageBoxRequest& r) {
            texts.push_back(r.text);
            return answer;
        });
    }
    ~Boxes() { ui::SetMessageBoxHandler(previous); }
    ui::MessageBoxHandler previous;
    std::vector<wxString> texts;
};

// Removes the user copy and the default beside the test program for the test's time.
// The default dye file lies beside the program, shared by every test process of the build;
// test processes run side by side, so the file is held for the test's life.
struct DyeFiles {
    int lock = -1;
    DyeFiles()
    {
        // The lock is taken on a separate file because the dye file itself is deleted and
        // rewritten. A flock belongs to the opened file, not to its name, so a lock on a deleted
        // dye file would not hold off a process that opens a new one.
        const std::string lockPath = DyeDefaultPath().string() + ".lock";
        lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Blocks until any other test process holding the lock closes its descriptor. If the lock
        // file could not be opened, the test runs without the lock.
        if (lock >= 0) ::flock(lock, LOCK_EX);
        std::error_code ec;
        // The error_code overload keeps a missing file from throwing; either file may be absent
        // here.
        std::filesystem::remove(DyeUserPath(), ec);
        std::filesystem::remove(DyeDefaultPath(), ec);
    }
    ~DyeFiles()
    {
        // The files go before the lock does: closing the descriptor releases the flock, and the
        // next process may write its own default file right away.
        std::error_code ec;
        std::filesystem::remove(DyeUserPath(), ec);
        std::filesystem::remove(DyeDefaultPath(), ec);
        if (lock >= 0) ::close(lock);
    }
};

// Columns are emission, excitation, red, green, blue and name, separated by tabs. The names are
// out of alphabetical order and the line ends are mixed on purpose; the line of -1 values ends the
// list.
const char* const SampleFile = "Header kept\r\n"
                               "519\t495\t0\t255\t64\tZeta\n"
                               "461\t358\t0\t64\t255\tAlpha\r\n"
                               "670\t649\t255\t0\t128\tMid\xe9\n" // Windows-1252 e acute
                               "299\t500\t1\t2\t3\tBelow range\n"
                               "500\t500\t1\t2\t3\tAfter\n"
                               "-1\t-1\t-1\t-1\t-1";
} // namespace

TEST(DyeFile, ReadRulesEncodingsAndSortedAtomicWrite)
{
    viewtest::TempDir dir;
    const auto path = dir.path / "a.dye";
    Write(path, SampleFile);
    std::string header;
    std::vector<DyeRecord> dyes;
    ASSERT_TRUE(ReadDyeFile(path, DyeReadRule::Editor, header, dyes));
    EXPECT_EQ(header, "Header kept");
    // Zeta, Alpha and Mid. "After" is missing although its 500 is in range, so the 299 line stops
    // the reading and is not just skipped.
    ASSERT_EQ(dyes.size(), 3u) << "a line starting 299 ends the editor's list";
    EXPECT_EQ(dyes[1].name, L"Alpha");
    EXPECT_EQ(dyes[1].emission, 461);
    EXPECT_EQ(dyes[1].excitation, 358);
    EXPECT_EQ(dyes[1].color, RGB(0, 64, 255));
    // A lone 0xE9 byte is not valid UTF-8, so it must have been read as Windows-1252, where it is
    // U+00E9.
    EXPECT_EQ(dyes[2].name, L"Mid\u00e9");
    ASSERT_TRUE(ReadDyeFile(path, DyeReadRule::Selection, header, dyes));
    EXPECT_EQ(dyes.size(), 5u) << "the selection lists dyes outside 300..800";
    EXPECT_FALSE(ReadDyeFile(dir.path / "missing.dye", DyeReadRule::Editor, header, dyes));

    // A long UTF-8 name is cut at a character boundary within 198 bytes.
    std::string longName(197, 'a');
    // 197 letters and two characters of 2 bytes make 201 bytes. A cut at 198 would split the first
    // accented letter, so that letter goes as a whole and 197 letters remain.
    longName += "\xc3\xa9\xc3\xa9";
    Write(path, "h\n500\t500\t1\t2\t3\t" + longName + "\n-1\t-1\t-1\t-1\t-1");
    ASSERT_TRUE(ReadDyeFile(path, DyeReadRule::Editor, header, dyes));
    ASSERT_EQ(dyes.size(), 1u);
    EXPECT_EQ(dyes[0].name, std::wstring(197, L'a'));

    std::vector<DyeRecord> out{{647, 546, RGB(1, 2, 3), L"B"}, {500, 400, RGB(4, 5, 6), L"a"}};
    ASSERT_TRUE(WriteDyeFile(path, "H", out));
    // Lines end in CR LF, but nothing follows the closing line of -1 values.
    EXPECT_EQ(Read(path), "H\r\n647\t546\t1\t2\t3\tB\r\n500\t400\t4\t5\t6\ta\r\n-1\t-1\t-1\t-1\t-1");

    // A full disk: the write fails and the old file stays whole.
    const std::string before = Read(path);
    // 2000 records with names of 100 letters come to over 200,000 bytes, far beyond the 4096
    // allowed below.
    std::vector<DyeRecord> many(2000, DyeRecord{500, 500, 0, std::wstring(100, L'x')});
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it leaves the write to fail with an error that WriteDyeFile can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again without privileges.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = WriteDyeFile(path, "H", many);
    // The limit is restored before the checks, so that it can't affect anything the test framework
    // writes.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(Read(path), before);
}

TEST(DyeFile, DefaultInTheParentFolderWins)
{
    viewtest::TempDir dir;
    const auto program = dir.path / "bin" / "pellimo";
    // With neither file present, the path beside the program is the answer, so the caller gets a
    // usable path even when nothing exists there.
    EXPECT_EQ(win::ParentFirstSibling(program, ".dye"), dir.path / "bin" / "pellimo.dye");
    Write(dir.path / "bin" / "pellimo.dye", "beside");
    EXPECT_EQ(win::ParentFirstSibling(program, ".dye"), dir.path / "bin" / "pellimo.dye");
    Write(dir.path / "pellimo.dye", "parent");
    EXPECT_EQ(win::ParentFirstSibling(program, ".dye"), dir.path / "pellimo.dye");
    EXPECT_TRUE(win::ParentFirstSibling({}, ".dye").empty());
}

TEST(DyeList, DefaultCopyFirstSaveCreatesTheUserCopy)
{
    DyeFiles files;
    ASSERT_FALSE(DyeDefaultPath().empty());
    Write(DyeDefaultPath(), SampleFile);
    Boxes boxes(IDYES);
    {
        // The constructor reads the dye file, so the default has to be written before this. The
        // block ends the dialog before a second one is opened below.
        CDialogDyeList dialog(nullptr);
        ASSERT_EQ(dialog.m_dyes.size(), 3u);
        auto* combo = dynamic_cast<wxChoice*>(GetDlgItem(&dialog, CDialogDyeList::NameCombo));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->GetString(0), "Alpha");
        // 358 is Alpha's excitation: the dialog starts on the first name of the sorted combo, not
        // on Zeta, the first line of the file.
        EXPECT_EQ(dialog.m_nExcitation, 358);
        EXPECT_FALSE(GetDlgItem(&dialog, CDialogDyeList::SaveButton)->IsEnabled());
        dialog.OnHue(120);
        EXPECT_EQ(dialog.m_crColor, RGB(0, 255, 0));
        EXPECT_TRUE(GetDlgItem(&dialog, CDialogDyeList::SaveButton)->IsEnabled());
        dialog.OnSave();
    }
    ASSERT_TRUE(std::filesystem::exists(DyeUserPath()));
    const std::string saved = Read(DyeUserPath());
    // `rfind` with position 0 tests for a prefix. The header is kept and Alpha comes first with
    // its new colour 0, 255, 0.
    EXPECT_EQ(saved.rfind("Header kept\r\n461\t358\t0\t255\t0\tAlpha\r\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("Mid"), std::string::npos);
    EXPECT_LT(saved.find("Mid"), saved.find("Zeta")) << "alphabetical order";
    // From now on the user copy is read.
    Write(DyeDefaultPath(), "h\n500\t500\t1\t2\t3\tOnlyDefault\n-1\t-1\t-1\t-1\t-1");
    CDialogDyeList again(nullptr);
    // The default now holds a single dye, so three can only come from the user copy.
    EXPECT_EQ(again.m_dyes.size(), 3u);
    EXPECT_EQ(again.m_crColor, RGB(0, 255, 0));
}

TEST(DyeList, NewDyeProposalsNamesAndRangeMessage)
{
    DyeFiles files;
    Write(DyeDefaultPath(), SampleFile);
    Boxes boxes(IDYES);
    CDialogDyeList dialog(nullptr);
    std::vector<wxString> proposals;
    // 199 bytes of UTF-8 (198 characters), a name the list holds in other case, a new one.
    const std::vector<wxString> typed{wxString::FromUTF8((std::string(197, 'n') + "\xc3\xa9").c_str()), "alpha",
                                      "Fresh"};
    std::size_t next = 0;
    {
        // The new dye's name dialog: its proposal read, the next typed name and OK, Cancel
        // once they are used up.
        ui::test::ScopedModalAnswer names([&](wxDialog& d) {
            auto* edit = dynamic_cast<wxTextCtrl*>(d.FindWindow(1031));
            if (!edit) return static_cast<int>(wxID_NONE);
            // The proposal is read before the typed name replaces it. The two refused names make
            // the dialog come back, so OnNew shows it three times: too long, already listed,
            // accepted.
            proposals.push_back(edit->GetValue());
            if (next >= typed.size()) return static_cast<int>(wxID_CANCEL);
            edit->SetValue(typed[next++]);
            return static_cast<int>(wxID_OK);
        });
        dialog.OnNew();
    }
    ASSERT_EQ(proposals.size(), 3u);
    // The counter runs for the whole program: successive proposals count up by one.
    long first = 0, third = 0;
    ASSERT_TRUE(proposals[0].AfterLast(' ').ToLong(&first));
    ASSERT_TRUE(proposals[2].AfterLast(' ').ToLong(&third));
    // Only the difference is checked, since the first number depends on how many proposals the
    // program made before.
    EXPECT_EQ(third, first + 2);
    EXPECT_TRUE(proposals[0].StartsWith("New Dye "));
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[0], lingrel_string("ids_extranametoolong")) << "199 bytes of UTF-8";
    EXPECT_EQ(boxes.texts[1], lingrel_string("ids_extradyeexist")) << "the combo's search ignores case";
    // The three dyes of the file and "Fresh"; neither refused name was added.
    EXPECT_EQ(dialog.m_dyes.size(), 4u);
    EXPECT_EQ(dialog.m_nExcitation, 546);
    EXPECT_EQ(dialog.m_crColor, RGB(255, 0, 0));

    // A wavelength out of range: the message with 300 and 800; a damaged translation ("%s %s")
    // is not used as the format.
    SetDlgItemText(&dialog, CDialogDyeList::Excitation, "900");
    // Drops the two messages of OnNew so that the count below covers the range message alone.
    boxes.texts.clear();
    dialog.OnEditDone(true);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].Find("300"), wxNOT_FOUND);
    EXPECT_NE(boxes.texts[0].Find("800"), wxNOT_FOUND);
    EXPECT_EQ(dialog.m_nExcitation, 546) << "the remembered value";
    EXPECT_FALSE(dialog.m_bModified);
}

TEST(SelectColor, HueStripNearestDyeAndSources)
{
    COLORREF colours[360];
    // The strip has one entry per degree of hue, starting from the given red, so pure green is a
    // third of the way along and pure blue two thirds.
    GradientColors(RGB(255, 0, 0), colours);
    EXPECT_EQ(colours[0], RGB(255, 0, 0));
    EXPECT_EQ(colours[120], RGB(0, 255, 0));
    EXPECT_EQ(colours[240], RGB(0, 0, 255));

    DyeFiles files;
    Write(DyeUserPath(), "h\n507\t488\t0\t250\t10\tGreenish\n461\t358\t0\t64\t255\tBlue dye\n"
                         "900\t900\t250\t0\t0\tFar red\n-1\t-1\t-1\t-1\t-1");
    CDialogSelectColor dialog(nullptr, L"c1.tif", RGB(0, 255, 0));
    EXPECT_EQ(dialog.m_nHue, 120);
    auto* dyes = dynamic_cast<wxChoice*>(GetDlgItem(&dialog, CDialogSelectColor::DyeCombo));
    ASSERT_NE(dyes, nullptr);
    EXPECT_EQ(dyes->GetCount(), 3u) << "dyes outside 300..800 are listed here";
    // Of the three dyes, 0, 250, 10 is closest to the starting colour 0, 255, 0.
    EXPECT_EQ(dyes->GetStringSelection(), "Greenish");
    // SetSelection sends no event in wxWidgets, so the dialog's handler is called by hand; the
    // slider's SetValue below needs the same.
    dyes->SetSelection(0); // "Blue dye"
    dialog.DyeChosen();
    EXPECT_EQ(dialog.m_crSelected, RGB(0, 64, 255));
    EXPECT_EQ(dyes->GetStringSelection(), "Blue dye") << "the dye stays chosen";
    // The dye's colour need not lie on the strip, so the slider goes to the closest entry while
    // the selected colour stays exactly the dye's.
    EXPECT_EQ(dialog.m_nHue, NearestColorIndex(colours, 360, RGB(0, 64, 255)));
    static_cast<wxSlider*>(GetDlgItem(&dialog, CDialogSelectColor::Hue))->SetValue(0);
    dialog.HueMoved();
    EXPECT_EQ(dialog.m_crSelected, RGB(255, 0, 0));
    EXPECT_EQ(dyes->GetStringSelection(), "Far red") << "the hue re-selects the nearest dye";
    dialog.FixedChosen(CDialogSelectColor::Cyan);
    EXPECT_EQ(dialog.m_crSelected, RGB(0, 255, 255));
    // Each component is padded to three digits, so 0 shows as 000.
    EXPECT_EQ(GetDlgItemText(&dialog, CDialogSelectColor::CurrentText),
              wxString::Format("%s: 000, %s: 255, %s: 000", lingrel_string("ids_red"), lingrel_string("ids_green"),
                               lingrel_string("ids_blue")));
}
