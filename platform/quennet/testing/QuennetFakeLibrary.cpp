// libquennet_fake.so: the double's functions under the real library's export names.
#include "quennet/testing/QuennetFake.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace quennet_fake;

namespace {
template <class F> F Fn(const char* name) { return reinterpret_cast<F>(Entry(name)); }
} // namespace

FAKE_EXPORT quennet_fake::Controller* QuennetFake_Controller() { return &GetController(); }
FAKE_EXPORT HQUENNET Quennet_Open(const char* n) { return Fn<decltype(&Quennet_Open)>("Quennet_Open")(n); }
FAKE_EXPORT uint32_t Quennet_PriFlag(uint32_t v, uint32_t m)
{
    return Fn<decltype(&Quennet_PriFlag)>("Quennet_PriFlag")(v, m);
}
FAKE_EXPORT HRESULT Quennet_StartPushMode(HQUENNET h, QuennetFrameCallback f, QuennetEventCallback e, void* c)
{
    return Fn<decltype(&Quennet_StartPushMode)>("Quennet_StartPushMode")(h, f, e, c);
}
FAKE_EXPORT HRESULT Quennet_Stop(HQUENNET h) { return Fn<decltype(&Quennet_Stop)>("Quennet_Stop")(h); }
#define FAKE_GET1(name)                                                                                                \
    FAKE_EXPORT HRESULT name(HQUENNET h, int32_t* v) { return Fn<decltype(&name)>(#name)(h, v); }
#define FAKE_PUT1(name)                                                                                                \
    FAKE_EXPORT HRESULT name(HQUENNET h, int32_t v) { return Fn<decltype(&name)>(#name)(h, v); }
FAKE_GET1(Quennet_get_Chrome)
FAKE_PUT1(Quennet_put_Chrome)
FAKE_GET1(Quennet_get_Negative)
FAKE_PUT1(Quennet_put_Negative)
FAKE_GET1(Quennet_get_HFlip)
FAKE_PUT1(Quennet_put_HFlip)
FAKE_GET1(Quennet_get_VFlip)
FAKE_PUT1(Quennet_put_VFlip)
FAKE_GET1(Quennet_get_Duration)
FAKE_GET1(Quennet_get_Pos)
FAKE_EXPORT NetCameraInfo Quennet_get_Inst(HQUENNET h)
{
    return Fn<decltype(&Quennet_get_Inst)>("Quennet_get_Inst")(h);
}
FAKE_EXPORT HRESULT Quennet_get_Para(HQUENNET h, int32_t id, int32_t* v)
{
    return Fn<decltype(&Quennet_get_Para)>("Quennet_get_Para")(h, id, v);
}
FAKE_EXPORT HRESULT Quennet_put_Para(HQUENNET h, int32_t id, int32_t v)
{
    return Fn<decltype(&Quennet_put_Para)>("Quennet_put_Para")(h, id, v);
}
FAKE_EXPORT HRESULT Quennet_get_Size(HQUENNET h, int32_t* w, int32_t* hh)
{
    return Fn<decltype(&Quennet_get_Size)>("Quennet_get_Size")(h, w, hh);
}
FAKE_EXPORT HRESULT Quennet_get_CapSize(HQUENNET h, int32_t* w, int32_t* hh)
{
    return Fn<decltype(&Quennet_get_CapSize)>("Quennet_get_CapSize")(h, w, hh);
}
FAKE_EXPORT HRESULT Quennet_Capture(HQUENNET h, void* c, QuennetStillCallback cb, int32_t code)
{
    return Fn<decltype(&Quennet_Capture)>("Quennet_Capture")(h, c, cb, code);
}
FAKE_EXPORT HRESULT Quennet_get_Codec(HQUENNET h, uint32_t* f)
{
    return Fn<decltype(&Quennet_get_Codec)>("Quennet_get_Codec")(h, f);
}
FAKE_EXPORT QuennetCameraEntry* Quennet_Enum(void) { return Fn<decltype(&Quennet_Enum)>("Quennet_Enum")(); }
FAKE_EXPORT void Quennet_FreeEnum(QuennetCameraEntry* l) { Fn<decltype(&Quennet_FreeEnum)>("Quennet_FreeEnum")(l); }
