#include "ccd/Model8306.h"

namespace ccd {

namespace {

constexpr ModelResolutionEntry kRes640[] = {{640, 480, 1, 1}};

// The timing table of the group (0x8306's values), 368 pairs.
std::vector<CcdRegisterPair> Table8306()
{
    std::vector<CcdRegisterPair> t = {{16, 1}, {kTimingPause, 48}, {144, 5}, {145, 5}};
    // Clock pattern 1024-1223: zero but for these.
    const CcdRegisterPair pattern[] = {{1024, 0xD603E},   {1028, 0xA0035},   {1032, 0xC4047},   {1036, 0xB202C},
                                       {1064, 0x3FFFFFF}, {1068, 0x3FFFFFF}, {1072, 0x3FFFFFF}, {1076, 0x3FFE02C},
                                       {1104, 0x3FFFFFF}, {1108, 0x3FFFFFF}, {1112, 0x3FFFFFF}, {1116, 0x3FFFFFF},
                                       {1144, 0x3FFFFFF}, {1148, 0x3FFE209}, {1152, 0x3FFFFFF}, {1156, 0x3FFFFFF},
                                       {1184, 0xD603E},   {1188, 0x3FFE050}, {1192, 0xC4047},   {1196, 0x3FFE059}};
    for (std::uint32_t r = 1024; r < 1224; ++r) {
        std::uint32_t v = 0;
        for (const auto& p : pattern)
            if (p.reg == r) v = p.value;
        t.push_back({r, v});
    }
    // Five blocks of 20 registers from 1224.
    const std::uint32_t second[5] = {65, 65, 1, 1, 5};
    const std::uint32_t third[5] = {0, 0x80000, 0x100000, 0x180000, 0x200000};
    for (std::uint32_t k = 0; k < 5; ++k) {
        const std::uint32_t base = 1224 + 20 * k;
        for (std::uint32_t i = 0; i < 20; ++i) {
            std::uint32_t v = 0;
            switch (i) {
            case 0:
                v = 0x69A003;
                break;
            case 1:
                v = second[k];
                break;
            case 2:
                v = third[k];
                break;
            case 4:
                v = 0x69A000;
                break;
            case 6:
                v = 1;
                break;
            case 10:
                v = 0xE802C;
                break;
            case 11:
            case 12:
                v = 0x3FFFFFF;
                break;
            case 14:
                v = 0x5800D;
                break;
            case 15:
                v = 0x10C00D;
                break;
            default:
                break;
            }
            t.push_back({base + i, v});
        }
    }
    const std::uint32_t tail[12] = {0x418820,  0,        0,         16384,    32771,   49157,
                                    0x1FFEFFF, 0x3F2FFF, 0x3FFE34D, 0x199FE0, 0x40000, 32772};
    for (std::uint32_t i = 0; i < 12; ++i) t.push_back({1324 + i, tail[i]});
    t.push_back({2176, 0});
    for (std::uint32_t r = 64; r <= 69; ++r) t.push_back({r, 0x1FFEFFF});
    const std::uint32_t r80[10] = {255,       0x474208,  0x488212,  0x3FFFFFF, 0x3FFFFFF,
                                   0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF, 0};
    for (std::uint32_t i = 0; i < 10; ++i) t.push_back({80 + i, r80[i]});
    const std::uint32_t r96[13] = {1546, 207, 0, 0, 0x64000, 0, 1, 0xD6059, 0x3FFFFFF, 0, 8192, 0, 8192};
    for (std::uint32_t i = 0; i < 13; ++i) t.push_back({96 + i, r96[i]});
    for (const CcdRegisterPair& p :
         {CcdRegisterPair{0, 0xF004}, {1, 8}, {4, 0}, {5, 15}, {6, 492}, {33, 0}, {34, 0x320CD}})
        t.push_back(p);
    const std::uint32_t r48[9] = {0, 0x12000, 0x12000, 0x12000, 0x11000, 3, 0x700077, 42, 1056};
    for (std::uint32_t i = 0; i < 9; ++i) t.push_back({48 + i, r48[i]});
    for (const CcdRegisterPair& p :
         {CcdRegisterPair{234, 96}, {22, 1}, {kTimingPause, 30}, {21, 1}, {kTimingPause, 48}, {17, 1}})
        t.push_back(p);
    return t;
}

std::vector<CcdRegisterPair> WithValues(std::vector<CcdRegisterPair> t, std::initializer_list<CcdRegisterPair> set)
{
    for (const auto& s : set)
        for (auto& p : t)
            if (p.reg == s.reg) p.value = s.value;
    return t;
}

// The entries the four-level models compute from the line fields at each load.
constexpr ComputedEntry kComputed8309[] = {
    {1224, LineField::LineLength, 13, LineField::None, 3},
    {1244, LineField::LineLength, 13, LineField::None, 3},
    {1264, LineField::LineLength, 13, LineField::None, 3},
    {1284, LineField::LineLength, 13, LineField::None, 3},
    {1304, LineField::LineLength, 13, LineField::None, 3},
    {1228, LineField::LineLength, 13, LineField::None, 0},
    {1248, LineField::LineLength, 13, LineField::None, 0},
    {1268, LineField::LineLength, 13, LineField::None, 0},
    {1288, LineField::LineLength, 13, LineField::None, 0},
    {1308, LineField::LineLength, 13, LineField::None, 0},
    {1234, LineField::PulseEnd, 13, LineField::None, 44},
    {1254, LineField::PulseEnd, 13, LineField::None, 44},
    {1274, LineField::PulseEnd, 13, LineField::None, 44},
    {1294, LineField::PulseEnd, 13, LineField::None, 44},
    {1314, LineField::PulseEnd, 13, LineField::None, 44},
    {1331, LineField::MinFrameLines, 13, LineField::None, 4095},
    {1332, LineField::LineLength, 0, LineField::None, 0x3FFE000},
    {34, LineField::Ctrl4, 13, LineField::LineBlank, 0},
};

constexpr LineFields kLines640{205, 845, 25, 505, 116};

FpgaCcdConstants Base640(std::uint16_t pid, const std::vector<CcdRegisterPair>* table)
{
    FpgaCcdConstants c;
    c.pid = pid;
    c.resolutions = kRes640;
    c.frameBufferSize = 308352;
    c.transferSize = 163840;
    c.maxSpeed = 1;
    c.exposureMin = 126;
    c.table = table;
    c.lines = kLines640;
    c.frameBytes = 640 * 480;
    return c;
}

FpgaCcdConstants FourLevel640(std::uint16_t pid, std::uint32_t bayer)
{
    static const std::vector<CcdRegisterPair> table = WithValues(Table8306(), {{6, 0}, {55, 32}, {56, 1054}});
    FpgaCcdConstants c = Base640(pid, &table);
    c.bayer = bayer;
    c.frameBufferSize = 616704;
    c.maxSpeed = 3;
    c.exposureMin = 19;
    c.pixelClock = PixelClockRule::Stored;
    c.levels = &kSpeedLevels8309;
    c.computed = kComputed8309;
    c.computedCount = std::size(kComputed8309);
    c.resolutionForm = FpgaResolutionForm::B;
    c.gateOnOpen = true;
    return c;
}

} // namespace

const SpeedLevels kSpeedLevels8309 = {
    {{505, 1145, 416}, {405, 1045, 316}, {305, 945, 216}, {205, 845, 116}},
    {{1105, 1745, 1016}, {1005, 1645, 916}, {905, 1545, 816}, {805, 1445, 716}},
};

const FpgaCcdConstants& Constants8306()
{
    static const std::vector<CcdRegisterPair> table = Table8306();
    static const FpgaCcdConstants c = [] {
        FpgaCcdConstants k = Base640(0x8306, &table);
        // The only model whose transport keeps the 2-word register form for WriteRegister.
        k.fiveByteFlag = false;
        k.resolutionForm = FpgaResolutionForm::ANoFreeRun;
        return k;
    }();
    return c;
}

const FpgaCcdConstants& Constants8307()
{
    static const std::vector<CcdRegisterPair> table = WithValues(Table8306(), {{55, 32}});
    static const FpgaCcdConstants c = Base640(0x8307, &table);
    return c;
}

const FpgaCcdConstants& Constants8309()
{
    static const FpgaCcdConstants c = FourLevel640(0x8309, 4);
    return c;
}

const FpgaCcdConstants& Constants830A()
{
    static const FpgaCcdConstants c = FourLevel640(0x830A, 0);
    return c;
}

} // namespace ccd
