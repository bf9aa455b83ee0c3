// The desktop's launcher replaced for the double's life: exported documents go to the test's
// function, which records them and answers as the desktop would.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "measure/MeasureExport.h"

namespace mtest {

struct ScopedLauncher final : DocumentLauncher {
    explicit ScopedLauncher(std::function<bool(const std::string&, bool)> answer) : launch(std::move(answer)) {}
    bool Launch(const std::string& path, bool browser) override { return launch(path, browser); }
    std::function<bool(const std::string&, bool)> launch;
    win::HostRef<DocumentLauncher>::Scoped scope{TheDocumentLauncher, this};
};

} // namespace mtest
