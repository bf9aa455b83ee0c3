// What the report tests share: a data folder of their own, the build's template standing for
// the installed one, the opened documents recorded in place of the desktop's application and
// the message boxes answered.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "dialogs/WordReport.h"
#include "measure/MeasureExport.h"
#include "measure/Units.h"
#include "measure/tests/LauncherDouble.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"

class ReportFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/reporttest-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ASSERT_TRUE(GetAppDataFilePath(folder, nullptr));
        Opened().clear();
        LauncherAnswer() = true;
        m_savedHandler = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            messages.push_back(r.text.ToStdWstring());
            return answer;
        });
        profile.SetRegistryKey(L"Tests\\Report");
        profile.WriteProfileString(L"Settings", L"Report", nullptr);
    }
    void TearDown() override
    {
        ui::SetMessageBoxHandler(m_savedHandler);
        ::unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(dir);
        for (const std::string& p : Opened())
            if (p.rfind(dir.string(), 0) != 0) std::filesystem::remove(p);
    }
    // The build's template stands for the one installed beside the program.
    struct InstalledTemplate final : ReportTemplateHost {
        std::filesystem::path InstalledTemplatePath() override { return REPORT_TEMPLATE_FILE; }
    } m_installed;
    win::HostRef<ReportTemplateHost>::Scoped m_installedRef{TheReportTemplateHost, &m_installed};
    // The documents handed to the desktop's application, and what it answers.
    static std::vector<std::string>& Opened()
    {
        static std::vector<std::string> opened;
        return opened;
    }
    static bool& LauncherAnswer()
    {
        static bool answer = true;
        return answer;
    }

    std::filesystem::path dir, folder;
    win::Profile profile;
    std::vector<std::wstring> messages;
    int answer = IDYES; // of every message box

private:
    mtest::ScopedLauncher m_launcher{[](const std::string& path, bool) {
        Opened().push_back(path);
        return LauncherAnswer();
    }};
    ui::MessageBoxHandler m_savedHandler;
};
