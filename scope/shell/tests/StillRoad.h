// The real start-up with the dialogs the program installs, and a small colour image opened
// from a file as File > Open opens it.
#pragma once

#include <wx/app.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ShellTestSupport.h"
#include "graviel/Graviel.h"
#include "shell/AboutDlg.h"
#include "shell/ScopeApp.h"
#include "view/ImageWindows.h"
#include "view/ScopeView.h"
#include "win/PackedDib.h"

namespace shelltest {

struct StillRoad {
    OuterDoubles doubles;
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    TempFolder folder;
    bool Start()
    {
        run = std::make_unique<RoadRun>(false);
        if (!run->Start()) return false;
        main = run->app->MainFrame();
        if (!main) return false;
        InstallAboutCommand(main);
        main->Show();
        wxTheApp->ProcessPendingEvents();
        return true;
    }
    ~StillRoad() { run.reset(); }
    // A 64 x 48 colour ramp: blue rises along x, green along the stored rows, red stays 200.
    bool OpenRamp()
    {
        PackedDib dib = DibAllocate(64, 48, 24);
        for (int y = 0; y < 48; ++y) {
            std::uint8_t* row = DibStoredRow(dib, y);
            for (int x = 0; x < 64; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(x * 4);
                row[3 * x + 1] = static_cast<std::uint8_t>(y * 5);
                row[3 * x + 2] = 200;
            }
        }
        const std::filesystem::path file = folder.path / "ramp.png";
        ImageInfo info{};
        const bool saved = Graviel_Save(file.wstring().c_str(), dib, &info);
        std::free(dib);
        if (!saved || !run->app->OpenFile(file.wstring())) return false;
        wxTheApp->ProcessPendingEvents();
        return !OpenStillViews().empty();
    }
};

} // namespace shelltest
