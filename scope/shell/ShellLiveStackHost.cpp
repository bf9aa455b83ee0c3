// The live-stack group's engines: the processing layer's stacker.
#include <system_error>

#include "camerapane/LiveStackEngine.h"
#include "ipex/LiveStack.h"
#include "shell/ShellHosts.h"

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

// The live-stack group's engines are the stacker above, each worker a thread of its own.
class ShellLiveStackHost final : public LiveStackHost {
public:
    std::shared_ptr<LiveStackEngine> MakeEngine(int mode, int type, LiveStackResultFn result, void* context) override
    {
        return std::make_shared<PaneLiveStack>(mode, type, result, context);
    }
    bool StartWorker(std::thread& thread, std::function<void()> body) override
    {
        try {
            thread = std::thread(std::move(body));
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }
};

} // namespace

void InstallLiveStackHost()
{
    static ShellLiveStackHost host;
    TheLiveStackHost.Set(&host);
}
