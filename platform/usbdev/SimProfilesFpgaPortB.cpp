#include "usbdev/SimProfilesFpgaPortB.h"

namespace usbdev {

namespace {

struct FpgaPortSimModelB {
    std::uint16_t first, second; // product ids of the two rows
    const char* name;
    std::uint16_t board; // the group's profile of the same sensor board
    int bayer;           // -1 mono
    enum Window {
        Board,     // the board profile's frame rule
        FullFrame, // no window registers: the whole 1920 x 1200, run while 0x0A00 is not 0
    } window;
};

constexpr FpgaPortSimModelB kFpgaPortSimModelsB[] = {
    {0x4006, 0x4007, "sonycmos-4006", 0x1144, 2, FpgaPortSimModelB::FullFrame},
    {0x1152, 0x1153, "sonycmos-1152", 0x1144, -1, FpgaPortSimModelB::Board},
    {0x1154, 0x1155, "sonycmos-1154", 0x1144, 1, FpgaPortSimModelB::Board},
};

const FpgaPortSimModelB* FindFpgaPortSimB(std::uint16_t pid)
{
    for (const auto& m : kFpgaPortSimModelsB)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

} // namespace

bool IsFpgaPortGroupSimB(std::uint16_t pid) { return FindFpgaPortSimB(pid) != nullptr; }

void RegisterFpgaPortGroupSimProfilesB()
{
    for (const auto& m : kFpgaPortSimModelsB)
        for (std::uint16_t pid : {m.first, m.second})
            RegisterSimProfile(pid, [pid] { return FpgaPortGroupSimProfileB(pid); });
}

FpgaPortSimState* FpgaPortSimB(SimCamera& camera)
{
    if (!FindFpgaPortSimB(camera.productId())) return nullptr;
    return static_cast<FpgaPortSimState*>(camera.profile().layer.get());
}

SimProfile FpgaPortGroupSimProfileB(std::uint16_t pid)
{
    const FpgaPortSimModelB* m = FindFpgaPortSimB(pid);
    if (!m) return SimProfile{};
    const FpgaPortSimModelB model = *m;
    SimProfile p = FpgaPortGroupSimProfile(model.board);
    p.name = model.name;
    p.productId = pid;
    auto boardFrame = p.frame;
    switch (model.window) {
    case FpgaPortSimModelB::Board:
        p.frame = [boardFrame, model](const SimCamera& cam) {
            SimFrameGeometry g = boardFrame(cam);
            g.bayer = model.bayer;
            return g;
        };
        break;
    case FpgaPortSimModelB::FullFrame:
        p.writeHeader = nullptr;
        p.writeTrailer = nullptr;
        p.running = [](const SimCamera& cam) { return cam.FpgaLocked(0x0A00) != 0; };
        p.frame = [boardFrame, model](const SimCamera& cam) {
            SimFrameGeometry g = boardFrame(cam);
            g.width = 1920;
            g.height = 1200;
            g.originX = g.originY = 0;
            g.headerBytes = 0;
            g.bayer = model.bayer;
            return g;
        };
        break;
    }
    return p;
}

} // namespace usbdev
