// Answers the correction groups' file dialogs in place of a user for its lifetime: every
// request gets one path, and the test sees each request's direction and file type.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "camerapane/CameraCorrectionDlg.h"

struct ChosenCorrectionFile final : CorrectionFileChooser {
    explicit ChosenCorrectionFile(std::wstring chosen) : path(std::move(chosen)) {}
    std::wstring ChooseFile(wxWindow*, bool save, const std::wstring& filter) override
    {
        saves.push_back(save);
        filters.push_back(filter);
        return path;
    }
    std::wstring path;
    std::vector<bool> saves;
    std::vector<std::wstring> filters;
    win::HostRef<CorrectionFileChooser>::Scoped scoped{TheCorrectionFileChooser, this};
};
