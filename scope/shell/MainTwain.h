// The main frame's image-import session (microscope mode only): the File menu's Select
// Device and Acquire, the source's messages through the session's filter, and each image
// received in a new image window. The frame holds one.
#pragma once

#include "shell/Twain.h"

class CMainFrame;

class CMainTwain : public CTwain {
public:
    explicit CMainTwain(CMainFrame& frame) : m_frame(frame) {}

    // The File menu's two commands, the source's messages and the session's start.
    void StartTwainSession();
    void EndTwainSession();

protected:
    bool NegotiateCapabilities() override;
    void OnImageReceived(TW_HANDLE image) override;
    void ReportTwainError(int code) override;

private:
    CMainFrame& m_frame;
};
