/*
 * Drives the secret-settings dialog and the vendor-request dialog without a user: tests set
 * controls by id, call Apply or Send directly, and compare what reaches the doubles. For the first
 * dialog the doubles are two flag words behind function pointers; for the second, a camera that
 * logs each request. The flag words and the settings globals are shared by the tests, so a test
 * puts back the settings globals it changes and loads the words it needs before building a dialog.
 * The last test checks the hex parser on its own.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <cstring>
#include <vector>

#include "FakeCameraBase.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/FactoryDlgs.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"
#include "view/CameraSideBar.h"

namespace factorytest {

// The two libraries' flag words as their flag calls keep them: value | (word & ~clear).
unsigned SdkWord = 0;
std::uint32_t NetWord = 0;
// Bits in value win over the same bits in clear, because the or comes last: with the word at
// 0x301, value 0 and clear 0x300 leave 0x001. Returning the assignment hands back the new word.
unsigned PutSdk(unsigned value, unsigned clear) { return SdkWord = value | (SdkWord & ~clear); }
unsigned GetSdk() { return SdkWord; }
std::uint32_t PutNet(std::uint32_t value, std::uint32_t clear) { return NetWord = value | (NetWord & ~clear); }

// A camera that records its vendor requests and answers IN requests with a pattern.
struct RequestCamera : FakeCameraBase {
    // One logged call. The narrow request arguments are widened to int, so a failed comparison
    // prints numbers and not characters.
    struct Request {
        int scramble, request, direction, index, value;
        std::vector<std::uint8_t> data;
        unsigned length;
    };
    std::vector<Request> log;
    unsigned inCount = 0; // bytes an IN request transfers
    HRESULT answer = S_OK;
    // Plays both directions: an IN call (direction 1) fills the caller's buffer, while an OUT call
    // leaves it alone and reports the full length as transferred.
    HRESULT VenReq(std::uint8_t scramble, std::uint8_t request, std::uint8_t direction, std::uint16_t index,
                   std::uint16_t value, void* data, unsigned length, unsigned* transferred) override
    {
        auto* bytes = static_cast<std::uint8_t*>(data);
        // The length bound keeps the fill inside the caller's buffer even when inCount is larger.
        // With inCount 40 and length 2, two bytes are written but 40 are still reported.
        if (direction == 1)
            for (unsigned i = 0; i < inCount && i < length; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
        // The bytes are copied here because the caller's buffer need not outlive the call. For an
        // IN request the copy is taken after the fill, so it holds the pattern; a null buffer
        // gives an empty vector.
        log.push_back({scramble, request, direction, index, value,
                       bytes ? std::vector<std::uint8_t>(bytes, bytes + length) : std::vector<std::uint8_t>{}, length});
        *transferred = direction == 1 ? inCount : length;
        return answer;
    }
};

} // namespace factorytest

using namespace factorytest;

// Gives each test a fresh parent frame for its dialogs. The dialogs are locals of the tests, so
// they are gone before TearDown destroys the frame.
class FactoryDialogs : public testing::Test {
protected:
    void SetUp() override { frame = new wxFrame(nullptr, wxID_ANY, "t"); }
    void TearDown() override
    {
        frame->Destroy();
        // Destroy on a top-level window only queues the deletion; the idle pass carries it out, so
        // the frame does not linger into the next test.
        wxTheApp->ProcessIdle();
    }
    wxFrame* frame = nullptr;
};

// Both words are loaded with bits that must change and bits that must stay, so a call with a wrong
// clear mask shows up as well as a wrong value. In the first row 0x3F loses 0x01, 0x08, 0x10 and
// 0x20, which leaves 0x06.
TEST_F(FactoryDialogs, SecretTraceLevelsGiveTheLibrariesFlagWords)
{
    const FactoryFlagCalls calls{&PutSdk, &GetSdk, &PutNet};
    struct Case {
        int item;
        unsigned sdkBefore, sdkAfter;
        std::uint32_t netBefore, netAfter;
    };
    // With "HZ on AutoExpo" and RTP unticked, factory mode off: bits 4, 1 and 0x20 are clear.
    const Case cases[] = {
        {0, 0x301, 0x001, 0x3F, 0x06}, // None: 0x100 and 0x200 cleared, 0x08/0x10 cleared
        {1, 0x201, 0x101, 0x3F, 0x0E}, // Error: 0x100 set, 0x200 cleared; 0x08 set, 0x10 cleared
        {2, 0x001, 0x201, 0x07, 0x16}, // Verbose: 0x200 set, 0x100 kept; 0x10 set
        {2, 0x101, 0x301, 0x00, 0x10},
    };
    // These globals outlive the test, so they are saved here and put back at the end. The EXPECT
    // checks in between do not return early, so the restore is reached.
    const bool hz = HzOnAutoExpo, off = FactoryModeOff, rtp = RtpOverRtsp;
    for (const Case& c : cases) {
        SdkWord = c.sdkBefore;
        NetWord = c.netBefore;
        FactoryModeOff = true;
        HzOnAutoExpo = false;
        RtpOverRtsp = false;
        CSecretDlg dialog(frame, calls, true);
        // SetSelection sends no event, so the new level can only take effect through Apply.
        static_cast<wxChoice*>(dialog.FindWindow(IDC_SECRET_DBGVIEW))->SetSelection(c.item);
        dialog.Apply();
        EXPECT_EQ(SdkWord, c.sdkAfter) << c.item;
        EXPECT_EQ(NetWord, c.netAfter) << c.item;
    }
    // The dialog reads the level back from the camera library's word.
    for (const auto& [word, item] : {std::pair{0x300u, 2}, std::pair{0x100u, 1}, std::pair{0x4u, 0}}) {
        // 0x300 has both level bits and must read as Verbose, so 0x200 decides before 0x100; 0x4
        // has neither and reads as None.
        SdkWord = word;
        CSecretDlg dialog(frame, calls, true);
        EXPECT_EQ(static_cast<wxChoice*>(dialog.FindWindow(IDC_SECRET_DBGVIEW))->GetSelection(), item) << word;
    }
    // HZ, RTP and factory mode.
    SdkWord = NetWord = 0;
    {
        CSecretDlg dialog(frame, calls, true);
        CheckDlgButton(&dialog, IDC_SECRET_HZ, BST_CHECKED);
        CheckDlgButton(&dialog, IDC_SECRET_RTP, BST_CHECKED);
        CheckDlgButton(&dialog, IDC_SECRET_FACTORY_ON, BST_CHECKED);
        // Apply returns a set of bits, so only the one of interest is masked out and compared.
        EXPECT_EQ(dialog.Apply() & FactoryDeviceListingChanged, FactoryDeviceListingChanged);
        EXPECT_EQ(SdkWord & 4, 4u);
        EXPECT_EQ(NetWord & 0x21, 0x21u);
        EXPECT_FALSE(FactoryModeOff);
        EXPECT_TRUE(HzOnAutoExpo);
        EXPECT_TRUE(RtpOverRtsp);
    }
    HzOnAutoExpo = hz, FactoryModeOff = off, RtpOverRtsp = rtp;
}

TEST_F(FactoryDialogs, SecretFrameRateFieldsAndDemosaic)
{
    const FactoryFlagCalls calls{&PutSdk, &GetSdk, &PutNet};
    // The frame rate lives in the library, not in the dialog, so a known pair is set first for the
    // dialog to load.
    strovid_set_framerate(12, 150);
    const int method = DemosaicMethod;
    {
        // Microscope mode: the fields are disabled but OK still passes them on.
        CSecretDlg dialog(frame, calls, false);
        for (int id : {IDC_SECRET_LIMIT, IDC_SECRET_BASELINE, IDC_SECRET_LIMIT_SPIN, IDC_SECRET_BASELINE_SPIN})
            EXPECT_FALSE(dialog.FindWindow(id)->IsEnabled()) << id;
        EXPECT_EQ(GetDlgItemText(&dialog, IDC_SECRET_LIMIT), "12");
        SetDlgItemText(&dialog, IDC_SECRET_LIMIT, "20");
        // Picks an entry that differs from the current method, whatever it is, since the changed
        // bit is expected only for a real change.
        static_cast<wxChoice*>(dialog.FindWindow(IDC_SECRET_DEMOSAIC))->SetSelection(method == 3 ? 2 : 3);
        EXPECT_EQ(dialog.Apply() & FactoryDemosaicChanged, FactoryDemosaicChanged);
    }
    int limit = 0, baseline = 0;
    strovid_get_framerate(&limit, &baseline);
    EXPECT_EQ(limit, 20);
    // The baseline field was not edited, so Apply must hand back the 150 it loaded and not a
    // default.
    EXPECT_EQ(baseline, 150);
    EXPECT_EQ(DemosaicMethod, method == 3 ? 2 : 3);
    {
        CSecretDlg dialog(frame, calls, true);
        EXPECT_TRUE(dialog.FindWindow(IDC_SECRET_LIMIT)->IsEnabled());
        EXPECT_EQ(dialog.Apply() & FactoryDemosaicChanged, 0); // nothing changed
    }
    DemosaicMethod = method;
}

TEST_F(FactoryDialogs, VendorRequestFields)
{
    RequestCamera camera;
    CVenReqDlg dialog(frame, &camera);
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    // Fills every field on each call, because an IN transfer rewrites the length and buffer fields
    // and the next request would otherwise start from its leftovers.
    auto send = [&](const char* request, const char* index, const char* value, const char* length, const char* buffer,
                    int direction) {
        SetDlgItemText(&dialog, IDC_VENREQ_REQUEST, request);
        SetDlgItemText(&dialog, IDC_VENREQ_INDEX, index);
        SetDlgItemText(&dialog, IDC_VENREQ_VALUE, value);
        SetDlgItemText(&dialog, IDC_VENREQ_LENGTH, length);
        SetDlgItemText(&dialog, IDC_VENREQ_BUFFER, buffer);
        static_cast<wxChoice*>(dialog.FindWindow(IDC_VENREQ_DIRECTION))->SetSelection(direction);
        dialog.Send();
    };
    EXPECT_EQ(GetDlgItemText(&dialog, IDC_VENREQ_RESULT), "RESULT:");
    EXPECT_EQ(static_cast<wxChoice*>(dialog.FindWindow(IDC_VENREQ_DIRECTION))->GetSelection(), 0);
    // Fields are hexadecimal and cut to their width: 1ff becomes 0xFF for the 8-bit request, 12345
    // becomes 0x2345 for the 16-bit index, and length 10 is 16 bytes. Blanks round a value are
    // ignored.
    send("1ff", "12345", " 0x1A ", "10", "", 0);
    ASSERT_EQ(camera.log.size(), 1u);
    EXPECT_EQ(camera.log[0].request, 0xFF);
    EXPECT_EQ(camera.log[0].index, 0x2345);
    EXPECT_EQ(camera.log[0].value, 0x1A);
    EXPECT_EQ(camera.log[0].length, 16u);
    EXPECT_EQ(camera.log[0].data, std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(GetDlgItemText(&dialog, IDC_VENREQ_RESULT), "HRESULT: OK");
    // OUT data: two characters a byte, the odd last one the high nibble, others 0, surplus
    // digits not sent.
    struct Out {
        const char* text;
        const char* length;
        std::vector<std::uint8_t> bytes;
    };
    // Worked through: "a1B" gives a1 and then b0; in "zz7g" both z count as 0 and 7g becomes 70;
    // the third text holds five bytes but length 3 sends only three.
    const Out outs[] = {{"a1B", "2", {0xA1, 0xB0}}, {"zz7g", "2", {0x00, 0x70}}, {"0102030405", "3", {1, 2, 3}}};
    for (const Out& o : outs) {
        send("5", "", "", o.length, o.text, 0);
        EXPECT_EQ(camera.log.back().data, o.bytes) << o.text;
        EXPECT_EQ(camera.log.back().index, 0);
    }
    // A short IN transfer shows its count and only its bytes; the obscure box is passed.
    camera.inCount = 3;
    CheckDlgButton(&dialog, IDC_VENREQ_OBSCURE, BST_CHECKED);
    send("20", "0", "0", "8", "", 1);
    EXPECT_EQ(camera.log.back().direction, 1);
    EXPECT_EQ(camera.log.back().scramble, 1);
    EXPECT_EQ(GetDlgItemText(&dialog, IDC_VENREQ_LENGTH), "3");
    EXPECT_EQ(GetDlgItemText(&dialog, IDC_VENREQ_BUFFER), "a0a1a2");
    // A count above the length is shown as the length.
    camera.inCount = 40;
    send("20", "0", "0", "2", "", 1);
    EXPECT_EQ(GetDlgItemText(&dialog, IDC_VENREQ_LENGTH), "2");
    EXPECT_EQ(GetDlgItemText(&dialog, IDC_VENREQ_BUFFER), "a0a1");
    // Failures: the result text; an IN failure empties the buffer.
    camera.answer = E_FAIL;
    send("20", "0", "0", "2", "", 1);
    EXPECT_EQ(GetDlgItemText(&dialog, IDC_VENREQ_RESULT), "HRESULT: FAIL");
    EXPECT_EQ(GetDlgItemText(&dialog, IDC_VENREQ_BUFFER), "");
    camera.answer = static_cast<HRESULT>(0x80070057);
    send("20", "0", "0", "2", "ab", 0);
    EXPECT_EQ(GetDlgItemText(&dialog, IDC_VENREQ_RESULT), "HRESULT: 0x80070057");
    // A failing request is reported in the result text alone; message boxes are kept for bad
    // input.
    EXPECT_EQ(boxes.Count(), 0);

    // Bad text: "ids_inputv", the field focused, nothing sent. Lengths above 0xFFFF too.
    const std::size_t sent = camera.log.size();
    struct Bad {
        int field;
        const char* text;
    };
    const Bad bads[] = {{IDC_VENREQ_REQUEST, "1g"},   {IDC_VENREQ_INDEX, "0x"},  {IDC_VENREQ_VALUE, "12 3"},
                        {IDC_VENREQ_LENGTH, "10000"}, {IDC_VENREQ_LENGTH, "-1"}, {IDC_VENREQ_LENGTH, "ffffffffff"}};
    int expected = 0;
    for (const Bad& b : bads) {
        // Puts the bad text in its own field and valid text in the others, so the box can only
        // come from the field under test.
        send(b.field == IDC_VENREQ_REQUEST ? b.text : "1", b.field == IDC_VENREQ_INDEX ? b.text : "",
             b.field == IDC_VENREQ_VALUE ? b.text : "", b.field == IDC_VENREQ_LENGTH ? b.text : "", "", 0);
        EXPECT_EQ(boxes.Count(), ++expected) << b.text;
        EXPECT_NE(boxes.Last().text.Find("valid number"), wxNOT_FOUND) << b.text;
    }
    EXPECT_EQ(camera.log.size(), sent);
    // The largest length is taken.
    send("1", "", "", "ffff", "", 0);
    EXPECT_EQ(camera.log.back().length, 0xFFFFu);
}

TEST(HexText, Parsing)
{
    struct Case {
        const char* text;
        std::uint32_t max;
        bool ok;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"", 0, true, 0},
        {"  ", 0, true, 0},
        {"1ff", 0, true, 0x1FF},
        {"0X12345", 0, true, 0x2345},
        {"fffffffffffff", 0, true, 0xFFFF},
        {"0x", 0, false, 0},
        {"g", 0, false, 0},
        {"1 2", 0, false, 0},
        {"ffff", 0xFFFF, true, 0xFFFF},
        {"10000", 0xFFFF, false, 0},
        {"00000000000010", 0xFFFF, true, 16},
        {"+1", 0, false, 0},
    };
    for (const Case& c : cases) {
        // The preset 99 shows whether the parser really wrote a result, which matters for the rows
        // that expect 0. After a failure the value is not checked.
        std::uint32_t v = 99;
        // A max of 0 means no limit but a cut to the low 16 bits, so 0X12345 gives 0x2345. With a
        // real max a larger value is refused: 10000 fails against 0xFFFF, while a long run of
        // leading zeros does no harm.
        EXPECT_EQ(ParseHexText(c.text, v, c.max), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}
