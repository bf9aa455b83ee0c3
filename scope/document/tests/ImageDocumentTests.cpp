// The image document without a window or a display: its file written and read back, its undo
// steps and its change marks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "document/ImageDocument.h"
#include "measure/Point.h"
#include "measure/Shape.h"
#include "measure/tests/QuietLayerEventsInstalled.h"
#include "win/Heap.h"
#include "win/PackedDib.h"

namespace {

// The window of a document and of its layers, counting the repaints it was asked for. A test
// that reached a question or a message would fail on it, unless it scripted the answer.
class CountingWindow final : public ImageDocumentWindow, public LayerSetDisplay {
public:
    bool AskSavePath(ConstPackedDib, std::wstring& path, ImageInfo& meta, const std::wstring& keepingType) override
    {
        ++saveDialogs;
        offeredType = keepingType;
        if (savePaths.empty()) {
            ADD_FAILURE() << "the document asked for a file name";
            return false;
        }
        path = savePaths.front();
        savePaths.erase(savePaths.begin());
        meta.format = Graviel_GetExtFmt(path.c_str());
        iopt_get_default(&meta.options, meta.format);
        return !path.empty();
    }
    int AskSaveWithoutMeasurements(int) override
    {
        ++reminders;
        if (reminderAnswers.empty()) {
            ADD_FAILURE() << "the document reminded of the measurements";
            return 1;
        }
        const int answer = reminderAnswers.front();
        reminderAnswers.erase(reminderAnswers.begin());
        return answer;
    }
    bool QuickSaveFolder(std::wstring&) override
    {
        ADD_FAILURE() << "the document asked for the quick-save folder";
        return false;
    }
    bool AskQuickSaveTitle(std::wstring&, const std::wstring&) override
    {
        ADD_FAILURE() << "the document asked for a quick-save title";
        return false;
    }
    void TellWriteFailed(const std::wstring& path, const std::wstring&) override
    {
        ADD_FAILURE() << "the document could not write " << testing::PrintToString(path);
    }
    void TellNoQuickSaveFolder() override { ADD_FAILURE() << "the document found no quick-save folder"; }

    // Scripted answers, used in order: the save dialog's paths (empty: Cancel) and the
    // measurement reminder's answers (0 Continue, 1 Cancel, 2 Reselect).
    std::vector<std::wstring> savePaths;
    std::vector<int> reminderAnswers;
    int saveDialogs = 0;
    int reminders = 0;
    std::wstring offeredType;
    wxWindow* DialogParent() override
    {
        ADD_FAILURE() << "the layers asked for a dialog";
        return nullptr;
    }
    void RepaintAll() override { ++repaints; }
    void RepaintArea(const RECT&) override { ++repaints; }
    // A window without pixels: a shape covers its own bounds.
    RECT DrawnBox(const Shape& shape) override { return NormalizedRect(shape.bounds); }
    void LayersChanged() override { ++layerChanges; }
    int repaints = 0;
    int layerChanges = 0;
};

// An observer of a document: every notice and what it said.
struct Notices final : DocumentObserver {
    explicit Notices(CImageDocument& d) : doc(d) { doc.Changes().Add(*this); }
    ~Notices() override { doc.Changes().Remove(*this); }
    void DocumentChanged(CImageDocument& d, unsigned changes) override
    {
        EXPECT_EQ(&d, &doc);
        seen.push_back(changes);
        if (changes & (ChangeName | ChangeMarks)) ++titles;
    }
    CImageDocument& doc;
    std::vector<unsigned> seen;
    // The notices the title follows: a name or a mark changed.
    int titles = 0;
};

// The application around a document: settings from a table, image files written by the
// image-file layer itself, the recent list and untitled numbers counted. The formats the
// application writes (LYR, FITS) and SER sequences are not reached by these tests.
class TestServices final : public DocumentServices {
public:
    bool Astronomy() const override { return astronomy; }
    int SettingsInt(const wchar_t* key, int fallback) const override
    {
        const auto it = settings.find(key);
        return it == settings.end() ? fallback : it->second;
    }
    bool QuickSaveRenames() const override { return false; }
    void AddRecentFile(const std::wstring& path) override { recent.push_back(path); }
    int NextUntitledNumber() override { return ++untitled; }
    int SaveImageFile(const std::wstring& path, PackedDib image, ImageInfo* meta) override
    {
        written.push_back(path);
        return Graviel_Save(path.c_str(), image, meta);
    }
    // LYR files are the application's to write: what was asked for is kept, and counts as
    // written when a test allows it.
    bool WriteLyrFile(CImageDocument& document, ConstPackedDib, const std::wstring& path, const ImageInfo* meta,
                      bool embed) override
    {
        if (!lyrAllowed) ADD_FAILURE() << "a LYR file was asked for: " << testing::PrintToString(path);
        written.push_back(path);
        lyrShapes = document.Layers().GetShapeCount();
        lyrKind = meta ? meta->lyrKind : -1;
        lyrEmbed = embed;
        return lyrAllowed;
    }
    int WriteFits(const std::wstring& path, ConstPackedDib, const ImageInfo*, int, double, bool) override
    {
        ADD_FAILURE() << "a FITS file was asked for: " << testing::PrintToString(path);
        return -1;
    }
    bool MakeAutoSavePath(AutoSaveRequest&) override
    {
        ADD_FAILURE() << "an automatic name was asked for";
        return false;
    }
    void SerClose(SerFile&) override { ADD_FAILURE() << "a SER sequence was closed"; }

    bool astronomy = false;
    bool lyrAllowed = false;
    int lyrShapes = -1;
    int lyrKind = -1;
    bool lyrEmbed = false;
    std::map<std::wstring, int> settings;
    std::vector<std::wstring> recent;
    std::vector<std::wstring> written;
    int untitled = 0;
};

// The settings every document of a test reads (one application per test run).
TestServices& Services()
{
    static TestServices services;
    return services;
}

struct Document {
    CountingWindow window;
    CImageDocument doc{ViewModeImage, window, Services(), window};
    Notices notices{doc};
};

// A w x h picture whose every pixel tells its position (rows and columns distinguishable).
PackedDib MakePicture(int w, int h, int bits)
{
    PackedDib dib = DibAllocate(w, h, bits);
    if (bits == 8) {
        RGBQUAD* table = DibColorTable(dib);
        for (int i = 0; i < DibColorCount(dib); ++i)
            table[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    }
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, dib->biHeight - 1 - y);
        for (int x = 0; x < w; ++x) {
            if (bits == 8) {
                row[x] = static_cast<BYTE>(x * 3 + y * 17);
            } else if (bits == 24) {
                row[3 * x] = static_cast<BYTE>(x * 7), row[3 * x + 1] = static_cast<BYTE>(y * 5),
                        row[3 * x + 2] = static_cast<BYTE>((x + 2 * y) * 3);
            } else {
                auto* p = reinterpret_cast<std::uint16_t*>(row) + 3 * x;
                p[0] = static_cast<std::uint16_t>(x * 700 + 1), p[1] = static_cast<std::uint16_t>(y * 500 + 2),
                p[2] = static_cast<std::uint16_t>((x + 2 * y) * 300 + 3);
            }
        }
    }
    return dib;
}

bool SamePixels(ConstPackedDib a, ConstPackedDib b)
{
    if (a->biWidth != b->biWidth || a->biHeight != b->biHeight || a->biBitCount != b->biBitCount) return false;
    return std::memcmp(DibPixels(a), DibPixels(b), DibRowStride(a) * static_cast<std::size_t>(a->biHeight)) == 0;
}

std::vector<std::uint8_t> LayerBytes(CLayerSet& set)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(set.GetBlobSize()));
    EXPECT_TRUE(set.Serialize(bytes.data()));
    return bytes;
}

// Where the first layer's first shape, a point, is.
POINT FirstPoint(const CLayerSet& set)
{
    ShapeInfo info{};
    set.GetLayer(0)->shapes.front()->GetInfo(&info);
    EXPECT_EQ(info.kind, 0);
    return POINT{info.geometry.point.x, info.geometry.point.y};
}

// A picture step's origin put back with the picture as it is.
void RestoreOrigin(CImageDocument& doc, POINT origin)
{
    ASSERT_TRUE(doc.RestorePicture(doc.Image(), _msize(doc.Image()), origin));
}

struct TempDir {
    TempDir()
    {
        char name[] = "/tmp/doctest-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

} // namespace

// A document saved under a name and opened again in another: the same pixels (every channel,
// rows in order), the layers when they were embedded, the resolution in both cases, and the
// saved document now named after its file with no change mark.
TEST(ImageDocument, SavedFileOpensWithItsPixelsLayersAndResolution)
{
    Services().settings[L"RemindSaveNotSft"] = 0;
    TempDir dir;
    const struct {
        const wchar_t* name;
        int bits;
    } cases[] = {{L"grey.png", 8}, {L"colour.png", 24}, {L"deep.png", 48}, {L"colour.tif", 24}, {L"deep.tif", 48}};
    for (const auto& c : cases)
        for (bool embed : {true, false}) {
            const std::wstring path = (dir.path / ((embed ? L"e-" : L"r-") + std::wstring(c.name))).wstring();
            Services().settings[L"CaptureWithMeasurement"] = embed ? 1 : 0;
            Document a;
            a.doc.ReplaceImage(MakePicture(37, 21, c.bits));
            a.doc.Info().resolution = 5000.0;
            a.doc.Layers().AddLayer(L"first")->AddShape(new Point(POINT{5, 6}));
            a.doc.Layers().SetCalibration(5000.0);
            a.doc.SetPathText(L"0001");
            a.doc.SetModified(true);
            EXPECT_EQ(a.doc.BuildTitle(), L"0001*");
            ASSERT_TRUE(a.doc.SaveToPath(path)) << c.name << embed;
            const std::wstring fileName = (embed ? L"e-" : L"r-") + std::wstring(c.name);
            EXPECT_EQ(a.doc.BuildTitle(), fileName);
            EXPECT_EQ(a.doc.Path(), path);
            EXPECT_TRUE(a.doc.HasFileName());
            EXPECT_FALSE(a.doc.Flags() & ViewFlagModified);
            EXPECT_EQ(a.doc.Info().format, Graviel_GetExtFmt(path.c_str()));
            // Marked modified; then unmarked and named after the file by the save, in one notice.
            EXPECT_EQ(a.notices.titles, 2) << c.name << embed;

            Document b;
            ASSERT_TRUE(b.doc.Open(path)) << c.name << embed;
            ASSERT_NE(b.doc.Image(), nullptr);
            EXPECT_TRUE(SamePixels(a.doc.Image(), b.doc.Image())) << c.name << embed;
            EXPECT_NEAR(b.doc.Info().resolution, 5000.0, 1e-6) << c.name << embed;
            EXPECT_EQ(b.doc.Layers().GetLayerCount(), embed ? 1 : 0) << c.name;
            EXPECT_EQ(b.doc.Layers().GetShapeCount(), embed ? 1 : 0) << c.name;
            if (embed) {
                EXPECT_EQ(LayerBytes(b.doc.Layers()), LayerBytes(a.doc.Layers())) << c.name;
            }
            EXPECT_EQ(b.doc.Path(), path);
            EXPECT_EQ(b.doc.BuildTitle(), fileName);
            EXPECT_TRUE(b.doc.HasFileName());
            EXPECT_EQ(b.doc.Flags(), ViewFlagFromFile);
            EXPECT_FALSE(b.doc.HasLayerChanges());
            // The open is one notice: a new picture under a new name.
            ASSERT_EQ(b.notices.seen.size(), 1u);
            EXPECT_EQ(b.notices.seen[0] & (ChangePicture | ChangeName), ChangePicture | ChangeName);
        }
}

TEST(ImageDocument, OpenOfAMissingOrDamagedFileHoldsNoImage)
{
    TempDir dir;
    const std::filesystem::path damaged = dir.path / L"damaged.png";
    {
        std::FILE* f = std::fopen(damaged.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const char bytes[] = "\x89PNG\r\n\x1a\n not a picture";
        std::fwrite(bytes, 1, sizeof bytes, f);
        std::fclose(f);
    }
    for (const std::filesystem::path& path : {dir.path / L"missing.png", damaged}) {
        Document d;
        d.doc.ReplaceImage(MakePicture(4, 4, 24));
        d.doc.SetModified(true);
        EXPECT_FALSE(d.doc.Open(path.wstring())) << path;
        EXPECT_EQ(d.doc.Image(), nullptr) << path;
        EXPECT_FALSE(d.doc.Flags() & ViewFlagModified) << path;
    }
}

// Undo keeps copies: the captured image is the picture's bytes in a block of its own, and a
// restored step is a copy of the stored one. Putting back a crop step's origin marks the
// picture modified and moves the layers by the origin's change, once.
TEST(ImageDocument, UndoStepsPutBackPixelsAndMoveLayersWithTheCropOrigin)
{
    Document d;
    d.doc.ReplaceImage(MakePicture(30, 20, 24));
    d.doc.Layers().AddLayer(L"first")->AddShape(new Point(POINT{5, 6}));
    const PackedDib stored = d.doc.CapturePicture();
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, d.doc.Image());
    EXPECT_TRUE(SamePixels(stored, d.doc.Image()));

    d.doc.ReplaceImage(MakePicture(12, 9, 8));
    ASSERT_TRUE(d.doc.RestorePicture(stored, _msize(stored), POINT{0, 0}));
    EXPECT_NE(d.doc.Image(), stored);
    const PackedDib expected = MakePicture(30, 20, 24);
    EXPECT_TRUE(SamePixels(d.doc.Image(), expected));
    std::free(expected);
    std::free(stored);

    // The picture of a crop at (10, 4): a shape at (5, 6) of the whole picture is at (-5, 2)
    // of the cropped one.
    RestoreOrigin(d.doc, POINT{10, 4});
    EXPECT_EQ(d.doc.CropOrigin().x, 10);
    EXPECT_EQ(d.doc.CropOrigin().y, 4);
    EXPECT_EQ(FirstPoint(d.doc.Layers()).x, -5);
    EXPECT_EQ(FirstPoint(d.doc.Layers()).y, 2);
    EXPECT_EQ(d.doc.Flags() & (ViewFlagModified | ViewFlagLayersChanged), ViewFlagModified | ViewFlagLayersChanged);
    EXPECT_TRUE(d.doc.HasLayerChanges());
    EXPECT_EQ(d.notices.titles, 2);

    RestoreOrigin(d.doc, POINT{10, 4});
    EXPECT_EQ(FirstPoint(d.doc.Layers()).x, -5);
    RestoreOrigin(d.doc, POINT{0, 0});
    EXPECT_EQ(FirstPoint(d.doc.Layers()).x, 5);
    EXPECT_EQ(FirstPoint(d.doc.Layers()).y, 6);
    EXPECT_EQ(d.notices.titles, 2);

    // Astronomy mode has no layers to move.
    Services().astronomy = true;
    RestoreOrigin(d.doc, POINT{7, 7});
    Services().astronomy = false;
    EXPECT_EQ(FirstPoint(d.doc.Layers()).x, 5);
    EXPECT_EQ(FirstPoint(d.doc.Layers()).y, 6);
}

// The change marks the title shows and the save commands follow, and the resolution the
// magnification table is read with.
TEST(ImageDocument, ChangeMarksAndCaptureResolution)
{
    const struct {
        std::uint32_t flags;
        int layers;
        bool astronomy;
        bool layerChanges;
    } marks[] = {
        {0, 1, false, false},
        {ViewFlagLayersChanged, 0, false, true},
        {ViewFlagLayersChanged | ViewFlagFromFile, 0, false, false},
        {ViewFlagLayersChanged | ViewFlagFromFile, 1, false, true},
        {ViewFlagLayersChanged, 1, true, false},
    };
    for (const auto& m : marks) {
        Document d;
        d.doc.ReplaceImage(MakePicture(8, 8, 24));
        for (int i = 0; i < m.layers; ++i) d.doc.Layers().AddLayer(L"layer");
        d.doc.SetFlags(m.flags);
        Services().astronomy = m.astronomy;
        EXPECT_EQ(d.doc.HasLayerChanges(), m.layerChanges) << m.flags << "/" << m.layers << "/" << m.astronomy;
        // A picture without changes may not be saved; with layer changes it may.
        EXPECT_EQ(d.doc.CanSave(), m.layerChanges) << m.flags << "/" << m.layers << "/" << m.astronomy;
        Services().astronomy = false;
    }

    Document d;
    d.doc.SetModified(false);
    EXPECT_EQ(d.notices.titles, 0);
    d.doc.SetModified(true);
    d.doc.SetModified(true);
    EXPECT_EQ(d.notices.titles, 1);
    d.doc.SetModified(false);
    EXPECT_EQ(d.notices.titles, 2);

    // A resolution measured on a captured picture scales by the capture's pixel ratio; a
    // picture that did not come from a camera keeps it.
    EXPECT_DOUBLE_EQ(d.doc.TableResolution(1000.0), 1000.0);
    d.doc.SetCapturePixelRatio(2, 1);
    EXPECT_DOUBLE_EQ(d.doc.TableResolution(1000.0), 2000.0);
    d.doc.SetCapturePixelRatio(1, 4);
    EXPECT_DOUBLE_EQ(d.doc.TableResolution(1000.0), 250.0);
    d.doc.SetCapturePixelRatio(0, 4);
    EXPECT_DOUBLE_EQ(d.doc.TableResolution(1000.0), 1000.0);
}

// Closing a window whose own file would keep only the calibration: the document offers a LYR
// in the save dialog, names a file that would drop the shapes before writing it (Continue,
// Cancel or choose again), and lets the window go only once the shapes are in a file. Every
// question is asked of the window, once per answer scripted.
TEST(ImageDocument, SaveBeforeCloseAsksTheWindowAndKeepsTheShapesOrTheWindow)
{
    TempDir dir;
    const std::wstring own = (dir.path / L"own.png").wstring();
    const std::wstring png = (dir.path / L"again.png").wstring();
    const std::wstring lyr = (dir.path / L"kept.lyr").wstring();
    const struct {
        const char* name;
        std::vector<std::wstring> paths; // the save dialog's answers (empty: Cancel)
        std::vector<int> reminders;      // 0 Continue, 1 Cancel, 2 Reselect
        std::vector<std::wstring> written;
        bool closes;
    } cases[] = {
        {"a LYR", {lyr}, {}, {lyr}, true},
        {"a PNG, Continue", {png}, {0}, {png}, false},
        {"a PNG, Reselect, then a LYR", {png, lyr}, {2}, {lyr}, true},
        {"a PNG, Cancel", {png}, {1}, {}, false},
        {"the dialog cancelled", {L""}, {}, {}, false},
    };
    for (const auto& c : cases) {
        Services().settings[L"CaptureWithMeasurement"] = 0;
        Services().settings[L"RemindSaveNotSft"] = 1;
        Services().written.clear();
        Services().lyrAllowed = true;
        Document d;
        d.doc.ReplaceImage(MakePicture(16, 12, 24));
        d.doc.SetFile(own, false);
        d.doc.Layers().AddLayer(L"first")->AddShape(new Point(POINT{3, 4}));
        d.doc.SetFlags(ViewFlagFromFile | ViewFlagLayersChanged);
        d.window.savePaths = c.paths;
        d.window.reminderAnswers = c.reminders;

        EXPECT_EQ(d.doc.SaveBeforeClose(), c.closes) << c.name;
        EXPECT_EQ(d.window.saveDialogs, static_cast<int>(c.paths.size())) << c.name;
        EXPECT_EQ(d.window.offeredType, L"lyr") << c.name;
        EXPECT_EQ(d.window.reminders, static_cast<int>(c.reminders.size())) << c.name;
        EXPECT_TRUE(d.window.savePaths.empty() && d.window.reminderAnswers.empty()) << c.name;
        EXPECT_EQ(Services().written, c.written) << c.name;
        // What is still unsaved keeps its mark, and the window stands for the file written.
        EXPECT_EQ(d.doc.HasLayerChanges(), !c.closes) << c.name;
        const std::wstring name = c.written.empty() ? own : c.written.back();
        EXPECT_EQ(d.doc.Path(), name) << c.name;
        EXPECT_EQ(d.doc.BuildTitle(), name.substr(name.rfind(L'/') + 1) + (c.closes ? L"" : L"*")) << c.name;
        if (!c.written.empty() && c.written.back() == lyr) {
            // The bzip2 kind carries the whole layer block without the embedding setting.
            EXPECT_EQ(Services().lyrShapes, 1) << c.name;
            EXPECT_EQ(Services().lyrKind, 1) << c.name;
            EXPECT_FALSE(Services().lyrEmbed) << c.name;
        }
        if (!c.written.empty() && c.written.back() == png) {
            Document back;
            ASSERT_TRUE(back.doc.Open(png)) << c.name;
            EXPECT_TRUE(SamePixels(back.doc.Image(), d.doc.Image())) << c.name;
            EXPECT_EQ(back.doc.Layers().GetShapeCount(), 0) << c.name;
        }
        Services().lyrAllowed = false;
    }
}
