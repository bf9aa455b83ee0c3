#include "shell/LiveComposition.h"

#include <wx/aui/tabmdi.h>

#include "camera/LiveStackEngine.h"
#include "compose/ComposeEntries.h"
#include "compose/EdfView.h"
#include "ipex/LiveStack.h"
#include "shell/ScopeApp.h"

namespace {

// The processing layer's stacker behind the live-stack group's engine. The group starts and
// stops through the base's flags; the stacker's own run flag follows them, and a picture the
// worker finishes after a stop is not passed on.
class PaneLiveStack final : public LiveStackEngine {
public:
    PaneLiveStack(int mode, int type, LiveStackResultFn result, void* context)
        : m_result(result), m_context(context), m_stack(mode, type, &Deliver, this)
    {
    }

    void PushFrame(const void* pixels, int width, int height, int bitsPerChannel, int stride) override
    {
        if (!running) return;
        Follow();
        m_stack.PushFrame(pixels, width, height, bitsPerChannel, stride);
    }

    void Work() override
    {
        while (running) {
            Follow();
            LiveStackTakeOne(*m_stack.impl);
        }
        m_stack.impl->running = false;
    }

private:
    // The settings the group writes on the base reach the stacker before each frame.
    void Follow()
    {
        LiveStackImpl& s = *m_stack.impl;
        s.running = running.load();
        s.align = align.load();
        s.frameCount = frameCount.load();
    }

    static int Deliver(void* user, int width, int height, int type, int status, const void* pixels)
    {
        auto* self = static_cast<PaneLiveStack*>(user);
        if (status == 0 && !self->running) return 0;
        return self->m_result ? self->m_result(self->m_context, width, height, type, status, pixels) : 0;
    }

    LiveStackResultFn m_result;
    void* m_context;
    ipex_livestack m_stack;
};

} // namespace

CVideoFrame* ActiveCameraWindow(wxAuiMDIParentFrame** mainOut)
{
    AppHost* host = TheAppHost();
    wxAuiMDIParentFrame* main = host ? host->MainWindow() : nullptr;
    if (mainOut) *mainOut = main;
    return main ? dynamic_cast<CVideoFrame*>(main->GetActiveChild()) : nullptr;
}

void InstallLiveComposition()
{
    // The ED&F command on a camera window opens live EDF over it; used again, it stops it
    // with the result kept.
    ComposeEntries.EdfFrame = []() -> wxWindow* {
        wxAuiMDIParentFrame* main = nullptr;
        CVideoFrame* camera = ActiveCameraWindow(&main);
        return camera ? OpenLiveEdfFrame(main, camera) : nullptr;
    };
    ComposeEntries.LiveEdfRunning = [] { return LiveEdfRunning(); };
    ComposeEntries.StopLiveEdf = [] { StopCurrentLiveEdf(); };

    LiveStackEngines = [](int mode, int type, LiveStackResultFn result,
                          void* context) -> std::shared_ptr<LiveStackEngine> {
        return std::make_shared<PaneLiveStack>(mode, type, result, context);
    };
}
