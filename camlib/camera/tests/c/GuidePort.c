/* The ST4 guide port through the C interface: a camera without the port refuses a pulse
 * (E_NOTIMPL) and reports none running; a camera with it takes one. The stand-alone guider
 * leaves a camera that is open for imaging alone and takes the guide box beside it, and the
 * camera streams on. Run with ZARVIX_SIMULATE naming a camera without the port, one with it
 * and the guide box, in that order. Exit status 0 when every check held. */
#include "CTestSupport.h"
#include "zarvix.h"

static int frames = 0;

static void OnFrame(const void* frame, const FrameDescriptor* info, int still, void* context)
{
    (void)still;
    (void)context;
    /* A null frame and info end a stream that failed. */
    if (frame && info) Raise(&frames);
}

int main(void)
{
    CameraEnumRecord list[2];
    Check(Zarvix_EnumV2(NULL) == 2, "the two cameras are listed");
    if (Zarvix_EnumV2(NULL) != 2 || Zarvix_EnumV2(list) != 2) return 1;
    Check(!(list[0].model->flags & FLAG_ST4) && (list[1].model->flags & FLAG_ST4) != 0,
          "the first camera has no guide port, the second has one");

    IZarvix* plain = Zarvix_Open(list[0].id);
    Check(plain != NULL, "the camera without the port opens");
    if (plain) {
        Check(Zarvix_ST4PlusGuide(plain, 0, 100) == ZARVIX_E_NOTIMPL, "a pulse without the port is refused");
        Check(HandleST4PlusGuide(plain, 4, 0) == ZARVIX_E_NOTIMPL, "so is the stop");
        Check(Zarvix_ST4PlusGuideState(plain) == ZARVIX_S_FALSE, "no pulse runs there");
        Zarvix_Close(plain);
    }

    IZarvix* imaging = Zarvix_Open(list[1].id);
    Check(imaging != NULL, "the camera with the port opens");
    if (!imaging) return 1;
    Check(Zarvix_ST4PlusGuide(imaging, 1, 100) == ZARVIX_S_OK, "its port takes a pulse");
    Check(Zarvix_StartPushModeV2(imaging, OnFrame, NULL) == ZARVIX_S_OK, "it streams");
    /* Short exposures, so frames keep coming whatever auto exposure would choose. */
    unsigned shortest = 0;
    Check(Zarvix_put_AutoExpoEnable(imaging, 0) == ZARVIX_S_OK, "auto exposure goes off");
    Check(Zarvix_get_ExpTimeRange(imaging, &shortest, NULL, NULL) == ZARVIX_S_OK, "it has an exposure range");
    Check(Zarvix_put_ExpoTime(imaging, shortest < 1000 ? 1000 : shortest) == ZARVIX_S_OK, "a short exposure is set");
    Check(WaitCount(&frames, 1), "frames come");

    Check(DllST4Connect(1) == 1, "the stand-alone guider connects");
    Check(DllST4PlusGuide(2, 1000) == 1, "it sends a pulse");
    const int seen = Read(&frames);
    Check(WaitCount(&frames, seen + 2), "the camera in use streams on beside the guider");
    Check(Zarvix_ST4PlusGuide(imaging, 4, 0) == ZARVIX_S_OK, "and keeps its own port");
    Check(Zarvix_Stop(imaging) == ZARVIX_S_OK, "it stops");
    Zarvix_Close(imaging);
    Check(DllST4Connect(0) == 1, "the guider disconnects");
    if (failures == 0) printf("guide port: refused without the port, the camera in use left to its program\n");
    return failures ? 1 : 0;
}
