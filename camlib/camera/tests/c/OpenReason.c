/* Zarvix_OpenFailure after each way an open can fail, and after one that succeeds; the
 * reason is the calling thread's own. Run with ZARVIX_SIMULATE naming a camera without the
 * guide port, then one with it. Exit status 0 when every check held. */
#include <string.h>

#include "CTestSupport.h"
#include "zarvix.h"

static void OnEvent(uint32_t event, void* context)
{
    (void)event;
    (void)context;
}

/* Opens `id` on another thread and answers what that thread read. */
static void* OpenElsewhere(void* id)
{
    IZarvix* h = Zarvix_Open((const char*)id);
    const int reason = Zarvix_OpenFailure();
    if (h) Zarvix_Close(h);
    return (void*)(intptr_t)reason;
}

static void ExpectFailure(IZarvix* h, int reason, const char* what)
{
    Check(h == NULL, what);
    if (h) Zarvix_Close(h);
    if (Zarvix_OpenFailure() != reason) {
        fprintf(stderr, "%s: reason %d, expected %d\n", what, Zarvix_OpenFailure(), reason);
        Check(0, "the reason is told");
    }
}

static IZarvix* ExpectOpen(const char* id, const char* what)
{
    IZarvix* h = Zarvix_Open(id);
    Check(h != NULL, what);
    Check(Zarvix_OpenFailure() == ZARVIX_OPEN_OK, "a successful open clears the reason");
    return h;
}

int main(void)
{
    Check(Zarvix_OpenFailure() == ZARVIX_OPEN_OK, "no reason before any open");
    CameraEnumRecord list[2];
    Check(Zarvix_EnumV2(NULL) == 2, "two cameras are listed");
    if (Zarvix_EnumV2(NULL) != 2 || Zarvix_EnumV2(list) != 2) return 1;
    Check(!(list[0].model->flags & FLAG_ST4) && (list[1].model->flags & FLAG_ST4), "the second has the guide port");

    static const struct {
        const char* id;
        const char* what;
    } unknown[] = {
        {"", "an empty id"},
        {"0-", "a driver id without a product"},
        {"zero-1146", "an id of neither form"},
        {"$$0-1146", "two prefix characters"},
        {"0-fffe", "a product no model carries"},
        {"\\\\?\\usb#vid_0547", "a device path without a product"},
    };
    for (unsigned i = 0; i < sizeof unknown / sizeof unknown[0]; ++i)
        ExpectFailure(Zarvix_Open(unknown[i].id), ZARVIX_OPEN_UNKNOWN_ID, unknown[i].what);
    ExpectFailure(DllOpen(""), ZARVIX_OPEN_UNKNOWN_ID, "DllOpen tells the same");
    ExpectFailure(Zarvix_OpenByIndex(2), ZARVIX_OPEN_NO_CAMERA, "an index past the list");

    /* Open on another handle: the first handle streams, so it holds the device. */
    IZarvix* first = ExpectOpen(list[0].id, "the camera opens");
    if (!first) return 1;
    Check(Zarvix_StartPullModeWithCallback(first, OnEvent, NULL) == ZARVIX_S_OK, "it streams");
    ExpectFailure(Zarvix_Open(list[0].id), ZARVIX_OPEN_IN_USE, "a camera another handle streams");
    ExpectFailure(Zarvix_OpenByIndex(0), ZARVIX_OPEN_IN_USE, "the same by its index");
    /* The reason belongs to the thread: another thread's failure leaves this one's. */
    void* other = NULL;
    pthread_t thread;
    pthread_create(&thread, NULL, OpenElsewhere, (void*)"0-fffe");
    pthread_join(thread, &other);
    Check((intptr_t)other == ZARVIX_OPEN_UNKNOWN_ID, "the other thread reads its own reason");
    Check(Zarvix_OpenFailure() == ZARVIX_OPEN_IN_USE, "this thread's reason stays");
    Check(Zarvix_Stop(first) == ZARVIX_S_OK, "it stops");
    Zarvix_Close(first);
    IZarvix* again = ExpectOpen(list[0].id, "once closed it opens again");
    if (again) Zarvix_Close(again);

    /* Held by the stand-alone guider, which takes the camera with the guide port. */
    Check(DllST4Connect(1) == 1, "the guider connects");
    char withPrefix[ZARVIX_ENUM_TEXT + 1];
    snprintf(withPrefix, sizeof withPrefix, "@%s", list[1].id);
    ExpectFailure(Zarvix_Open(list[1].id), ZARVIX_OPEN_HELD_BY_GUIDER, "a camera the guider holds");
    ExpectFailure(Zarvix_Open(withPrefix), ZARVIX_OPEN_HELD_BY_GUIDER, "the same with a prefix character");
    Check(DllST4Connect(0) == 1, "the guider disconnects");
    IZarvix* guided = ExpectOpen(list[1].id, "the guider let it go");
    if (guided) Zarvix_Close(guided);

    if (failures == 0) printf("open failures: every reason told\n");
    return failures ? 1 : 0;
}
