// The About box: the installation's texts, the contact lines, the link rules, the caption's
// order, Ctrl+C and the upgrade button.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/hyperlink.h>

#include <filesystem>
#include <fstream>

#include "lingrel/Lingrel.h"
#include "shell/AboutDlg.h"
#include "shell/Updater.h"
#include "ui/DlgItems.h"

namespace abouttest {

// Each call returns a fresh value, so a test can change fields without touching another test's
// input. Telephone and Email are left alone here. The names reappear literally in later
// expectations, among them the copied text and the Japanese caption, so a change here must be
// carried over there.
AboutBoxTexts Texts()
{
    AboutBoxTexts t;
    t.makerName = L"Brennomar";
    t.productName = L"Pellimo";
    t.versionText = L"3.7.13814.20190120";
    t.install.AboutLink = L"https://example.org/pellimo";
    t.install.AboutLinkText = L"Pellimo on the web";
    return t;
}

std::wstring Text(wxWindow* dialog, int id) { return GetDlgItemText(dialog, id).ToStdWstring(); }

TEST(AboutBox, TitleAndCaptionFromTheInstallation)
{
    // title is what the box shows inside, and caption is the window's own title. Each row expects
    // both, because they follow different rules: AboutTitle replaces only the first, while
    // CustomTitle and MakerInTitle affect only the second.
    struct Case {
        const char* name;
        std::wstring maker, product, aboutTitle, makerMark, productMark;
        bool customTitle;
        std::wstring customText;
        bool makerInTitle;
        std::wstring title, caption;
    };
    // When one name contains the other, the product name stands alone with its own mark, even if
    // it is the shorter: "Brennomar" with "Brenno" gives "Brenno®", not the maker's name. The
    // marks "r" and "tm" become ® and ™, while "x" adds nothing. A custom caption text beats
    // MakerInTitle, and the flag without a text falls back to the product name.
    const Case cases[] = {
        {"maker and product", L"Brennomar", L"Pellimo", L"", L"r", L"tm", false, L"", false, L"Brennomar® Pellimo™",
         L"About Pellimo"},
        {"product holds the maker", L"Brennomar", L"Brennomar Scope", L"", L"r", L"", false, L"", false,
         L"Brennomar Scope", L"About Brennomar Scope"},
        {"maker holds the product", L"Brennomar", L"Brenno", L"", L"", L"r", false, L"", false, L"Brenno®",
         L"About Brenno"},
        {"about title and maker in caption", L"Brennomar", L"Pellimo", L"Our Scope", L"", L"", false, L"", true,
         L"Our Scope", L"About Brennomar Pellimo"},
        {"custom caption", L"Brennomar", L"Pellimo", L"", L"x", L"", true, L"Lab Viewer", true, L"Brennomar Pellimo",
         L"About Lab Viewer"},
        {"custom caption flag without text", L"Brennomar", L"Pellimo", L"", L"", L"", true, L"", false,
         L"Brennomar Pellimo", L"About Pellimo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AboutBoxTexts t = Texts();
        t.makerName = c.maker;
        t.productName = c.product;
        t.install.AboutTitle = c.aboutTitle;
        t.install.MakerMark = c.makerMark;
        t.install.ProductMark = c.productMark;
        t.install.CustomTitle = c.customTitle;
        t.install.CustomTitleText = c.customText;
        t.install.MakerInTitle = c.makerInTitle;
        // The dialog is built after the fields are set and is never shown, so both strings must be
        // in place when the constructor returns.
        CAboutDlg dialog(nullptr, t);
        EXPECT_EQ(Text(&dialog, CAboutDlg::IDC_TITLE), c.title);
        EXPECT_EQ(dialog.GetTitle().ToStdWstring(), c.caption);
    }
}

TEST(AboutBox, LinesVersionAndBuild)
{
    CAboutDlg dialog(nullptr, Texts());
    EXPECT_EQ(Text(&dialog, CAboutDlg::IDC_VERSION), L"Version: x86_64, 3.7.13814.20190120");
    EXPECT_EQ(Text(&dialog, CAboutDlg::IDC_COMPATIBLE), L"Compatible with: Linux");
    const std::wstring build = Text(&dialog, CAboutDlg::IDC_BUILD);
    // rfind with position 0 tries only the start of the string, which makes this a prefix test.
    EXPECT_EQ(build.rfind(L"Built: ", 0), 0u) << build;
    // The stamp's value changes with the build, so only its length is compared: 7 characters for
    // the prefix, 11 for the date, a space and 8 for the time, 27 in all. A one-digit day must
    // therefore be padded.
    EXPECT_EQ(build.size(), std::wstring(L"Built: Jan 20 2019 15:53:56").size()) << build;
    EXPECT_NE(Text(&dialog, CAboutDlg::IDC_COPYRIGHT).find(L"Brennomar"), std::wstring::npos);
}

// Telephone without e-mail: neither line, and the link and the box's bottom move up by the
// span from the telephone line's top to the e-mail line's bottom.
TEST(AboutBox, ContactLinesShowTogetherOrNotAtAll)
{
    AboutBoxTexts both = Texts();
    both.install.Telephone = L"+1 555 0100";
    both.install.Email = L"help@example.org";
    CAboutDlg full(nullptr, both);
    wxWindow* telephone = GetDlgItem(&full, CAboutDlg::IDC_TELEPHONE);
    wxWindow* email = GetDlgItem(&full, CAboutDlg::IDC_EMAIL);
    ASSERT_TRUE(telephone && email);
    EXPECT_TRUE(telephone->IsShown());
    EXPECT_EQ(Text(&full, CAboutDlg::IDC_TELEPHONE), L"Telephone: +1 555 0100");
    EXPECT_EQ(Text(&full, CAboutDlg::IDC_EMAIL), L"E-mail: help@example.org");
    // GetBottom is the last row inside the rectangle, hence the + 1. With a telephone line at top
    // 100 and an e-mail line at top 120, 15 high, GetBottom is 134 and the span is 35.
    const int span = email->GetRect().GetBottom() + 1 - telephone->GetRect().GetTop();
    // A span of zero would let the position checks below pass without anything having moved.
    ASSERT_GT(span, 0);

    // The true pass clears the e-mail and keeps the telephone; the false pass does the reverse.
    // The full dialog stays alive throughout as the layout to measure against.
    for (bool telephoneOnly : {true, false}) {
        SCOPED_TRACE(telephoneOnly ? "telephone only" : "e-mail only");
        AboutBoxTexts one = both;
        (telephoneOnly ? one.install.Email : one.install.Telephone).clear();
        CAboutDlg shorter(nullptr, one);
        EXPECT_FALSE(GetDlgItem(&shorter, CAboutDlg::IDC_TELEPHONE)->IsShown());
        EXPECT_FALSE(GetDlgItem(&shorter, CAboutDlg::IDC_EMAIL)->IsShown());
        EXPECT_EQ(shorter.GetClientSize().y, full.GetClientSize().y - span);
        EXPECT_EQ(shorter.GetClientSize().x, full.GetClientSize().x);
        const wxRect link = GetDlgItem(&shorter, CAboutDlg::IDC_LINK)->GetRect();
        const wxRect fullLink = GetDlgItem(&full, CAboutDlg::IDC_LINK)->GetRect();
        EXPECT_EQ(link.GetTop(), fullLink.GetTop() - span);
        EXPECT_EQ(link.GetLeft(), fullLink.GetLeft());
    }
}

TEST(AboutBox, LinkRules)
{
    struct Case {
        const char* name;
        std::wstring address, text;
        bool shown;
        std::wstring label, url;
    };
    // A "0" in either field hides the link, whereas an empty field does not. An empty address
    // takes the maker's default address and keeps the given text; an empty text drops the given
    // address too, so label and URL are both the default.
    const Case cases[] = {
        {"both set", L"https://example.org/p", L"Our page", true, L"Our page", L"https://example.org/p"},
        {"link text 0", L"https://example.org/p", L"0", false, L"", L""},
        {"address 0", L"0", L"Our page", false, L"", L""},
        {"text without address", L"", L"Call us", true, L"Call us", L"https://www.brennomar.com"},
        {"address without text", L"https://example.org/p", L"", true, L"https://www.brennomar.com",
         L"https://www.brennomar.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AboutBoxTexts t = Texts();
        t.install.AboutLink = c.address;
        t.install.AboutLinkText = c.text;
        CAboutDlg dialog(nullptr, t);
        auto* link = dynamic_cast<wxHyperlinkCtrl*>(GetDlgItem(&dialog, CAboutDlg::IDC_LINK));
        // The cast gives null for a missing control or one of another kind, so this check must
        // come before the first use of link.
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->IsShown(), c.shown);
        // The empty label and url in the hidden rows are fillers, not expectations.
        if (!c.shown) continue;
        EXPECT_EQ(link->GetLabel().ToStdWstring(), c.label);
        EXPECT_EQ(link->GetURL().ToStdWstring(), c.url);
    }
}

TEST(AboutBox, JapanesePutsTheNamesFirst)
{
    // The process id keeps test processes running at the same time out of each other's language
    // files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("aboutlang-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before lingrel_init reads the folder.
    std::ofstream(folder / "en.lang") << "@name=English\nids_about=About\n";
    std::ofstream(folder / "ja.lang") << "@name=日本語\nids_about=について\n";
    lingrel_init(folder.wstring(), L"ja");
    AboutBoxTexts t = Texts();
    t.install.MakerInTitle = true;
    {
        // The inner block destroys this dialog before the language changes; the caption is
        // expected to follow the language loaded when a dialog is built.
        CAboutDlg dialog(nullptr, t);
        EXPECT_EQ(dialog.GetTitle().ToStdWstring(), L"Brennomar Pellimo について");
    }
    lingrel_init(folder.wstring(), L"en");
    {
        CAboutDlg dialog(nullptr, t);
        EXPECT_EQ(dialog.GetTitle().ToStdWstring(), L"About Brennomar Pellimo");
    }
    // The loaded language outlives this test, so English is loaded from another folder before this
    // one is deleted. The caption checks use EXPECT, so a mismatch still reaches this point.
    lingrel_init(L"..\\lingrel", L"en");
    std::filesystem::remove_all(folder);
}

TEST(AboutBox, CtrlCCopiesTheTexts)
{
    CAboutDlg dialog(nullptr, Texts());
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = 'C';
    key.m_controlDown = true;
    key.SetEventObject(&dialog);
    // ProcessEvent runs the handler before it returns, so the clipboard can be read straight away
    // and the dialog needs no keyboard focus.
    dialog.GetEventHandler()->ProcessEvent(key);
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject data;
    // EXPECT rather than ASSERT, so that a failed read still reaches Close and does not leave the
    // clipboard open.
    EXPECT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    // Each line ends with CR LF, the last included. The "Compatible with" line is not part of the
    // copied text.
    const std::wstring expected = Text(&dialog, CAboutDlg::IDC_TITLE) + L"\r\n" +
                                  Text(&dialog, CAboutDlg::IDC_COPYRIGHT) + L"\r\n" +
                                  Text(&dialog, CAboutDlg::IDC_VERSION) + L"\r\n" +
                                  Text(&dialog, CAboutDlg::IDC_BUILD) + L"\r\n" + L"Pellimo on the web\r\n";
    EXPECT_EQ(data.GetText().ToStdWstring(), expected);
    // The expected string is read from the same dialog, so empty controls could match an empty
    // copy; this pins its beginning to known words.
    EXPECT_EQ(expected.rfind(L"Brennomar Pellimo\r\nCopyright", 0), 0u) << expected;
}

TEST(AboutBox, UpgradeButtonNeedsAReadyRecord)
{
    // The hidden button proves something only while no update is ready, so the test stops here
    // otherwise.
    ASSERT_FALSE(bmupdate_ready());
    CAboutDlg dialog(nullptr, Texts());
    // IsShown on a child reports the control's own flag, so it works although the dialog itself is
    // never displayed.
    EXPECT_FALSE(GetDlgItem(&dialog, CAboutDlg::IDC_UPGRADE)->IsShown());
    EXPECT_TRUE(GetDlgItem(&dialog, wxID_OK)->IsShown());
}

} // namespace abouttest
