// The hooks through which the helper tells the camera object what changed: a sensor value
// (exposure, gain), the colour settings, a one-push result, the flat or dark field. The
// camera object sets them; the contexts reach the one-push and field hooks through the
// trampolines below, with this object as their context.
#pragma once

#include <mutex>

#include "pipeline/PipelineContext.h"

using PLHelperNotify = void (*)(void* context);

template <typename F> struct PLHelperHook {
    F fn = nullptr;
    void* context = nullptr;
};

// A notification hook: set by the thread that starts a stream, raised by whichever thread
// changes a value (a setter, the grabber's auto exposure), so the pair is set and read whole.
class NotifyHook {
public:
    NotifyHook() = default;
    NotifyHook(const NotifyHook&) = delete;
    NotifyHook& operator=(const NotifyHook&) = delete;
    NotifyHook& operator=(const PLHelperHook<PLHelperNotify>& hook)
    {
        std::lock_guard lock(mutex_);
        hook_ = hook;
        return *this;
    }
    PLHelperHook<PLHelperNotify> Get() const
    {
        std::lock_guard lock(mutex_);
        return hook_;
    }
    // Called with no lock held, so the hook may set hooks again.
    void Raise() const
    {
        const PLHelperHook<PLHelperNotify> hook = Get();
        if (hook.fn) hook.fn(hook.context);
    }

private:
    mutable std::mutex mutex_;
    PLHelperHook<PLHelperNotify> hook_;
};

class CameraHooks {
public:
    // Calls a notification hook when one is set.
    static void Raise(const NotifyHook& hook) { hook.Raise(); }

    // ---- trampolines the contexts call, `hooks` being this object ----
    // A one-push result answers once: its hook is taken and cleared together, then called
    // with no lock held.
    static void NotifyTempTintResult(int temperature, int tint, void* hooks);
    static void NotifyWhiteBalanceGainResult(const std::int32_t gains[3], void* hooks);
    static void NotifyBlackBalanceResult(const std::uint16_t offsets[3], void* hooks);
    static void NotifyFlatFieldChanged(void* hooks);
    static void NotifyDarkFieldChanged(void* hooks);

    NotifyHook parameterChangedHook, chromeChangedHook;
    PLHelperHook<PLTempTintResultHook> tempTintResultHook;
    PLHelperHook<PLWhiteBalanceGainResultHook> whiteBalanceGainResultHook;
    PLHelperHook<PLBlackBalanceResultHook> blackBalanceResultHook;
    // The three one-push result hooks above: armed on the caller's thread, taken once on the
    // thread that processes frames.
    std::mutex resultHookMutex;
    NotifyHook flatFieldChangedHook, darkFieldChangedHook;

private:
    template <typename F> PLHelperHook<F> TakeResultHook(PLHelperHook<F>& hook);
};
