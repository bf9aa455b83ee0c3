#include "helper/CameraHooks.h"

template <typename F> PLHelperHook<F> CameraHooks::TakeResultHook(PLHelperHook<F>& hook)
{
    std::lock_guard lock(resultHookMutex);
    const PLHelperHook<F> taken = hook;
    hook = {};
    return taken;
}

void CameraHooks::NotifyTempTintResult(int temperature, int tint, void* hooks)
{
    auto* h = static_cast<CameraHooks*>(hooks);
    if (!h) return;
    const auto hook = h->TakeResultHook(h->tempTintResultHook);
    if (hook.fn) hook.fn(temperature, tint, hook.context);
}

void CameraHooks::NotifyWhiteBalanceGainResult(const std::int32_t gains[3], void* hooks)
{
    auto* h = static_cast<CameraHooks*>(hooks);
    if (!h) return;
    const auto hook = h->TakeResultHook(h->whiteBalanceGainResultHook);
    if (hook.fn) hook.fn(gains, hook.context);
}

void CameraHooks::NotifyBlackBalanceResult(const std::uint16_t offsets[3], void* hooks)
{
    auto* h = static_cast<CameraHooks*>(hooks);
    if (!h) return;
    const auto hook = h->TakeResultHook(h->blackBalanceResultHook);
    if (hook.fn) hook.fn(offsets, hook.context);
}

void CameraHooks::NotifyFlatFieldChanged(void* hooks)
{
    if (auto* h = static_cast<CameraHooks*>(hooks)) Raise(h->flatFieldChangedHook);
}

void CameraHooks::NotifyDarkFieldChanged(void* hooks)
{
    if (auto* h = static_cast<CameraHooks*>(hooks)) Raise(h->darkFieldChangedHook);
}
