#include "usbdev/SimProfilesCmos.h"

#include <algorithm>
#include <mutex>

#include "usbdev/SimExposure.h"
#include "usbdev/SimProfilesIsp.h"

namespace usbdev {

namespace {

enum class Window {
    FiveMp2630,  // 0x120F/0x1236: window from the frame-size request, columns mirrored
    FiveMpCmos,  // 0x1187: window from row/column start and size
    ThreeMpCmos, // 0x1186: window from row/column start and size, binning by 2 or 3
    ThreeMp2630, // 0x1235: window from the frame-size request
    TenMp,       // 0x1188: output size registers, window start registers
    OneMp2630,   // 0x1238: frame-size request, row offset in 0x3212/0x3213
    SixteenMp,   // 0x1189: the FPGA's resolution index; sensor behind the FPGA's SPI port
    TenMpUsb3,   // the 10-MP USB3 family: output size registers, window start registers
    ThreeMpUsb3, // the 3.1-MP USB3 family: window ends over the column step
    FiveMpUsb3,  // the 5.1-MP USB3 family: sizes 3/4 over the address mode; frames while 0x0D is clear
    Sensor2402,  // 0x2402: first/last row and column, digital binning in 0x3032
    // The two-page sensor (8-bit registers, kept as page << 8 | register; 0xF0 selects the
    // page a write lands in): window x + 71, y + 14, w, h + 6 in page 0, and 4 rows more.
    TwoPage,
    // The timing-block sensor on the plain bridge: output size 0x3208-0x320B, frames while
    // 0x0100 streams.
    TimingBlock,
    Sensor2E, // 0x2E: output size registers; the variant link adds 4 pixels a line the firmware drops
    // The 14-MP USB3 family: output size registers; where FPGA 0 holds a column count the
    // FPGA drops the four columns beyond it (and FPGA 1, a row count, crops the rows on
    // the 18-MP sensor); frames while 0x0100 (or the stream bit of
    // 0x301A) streams, no run request.
    FourteenMpUsb3,
    // The paged 1.3 MP and the VGA sensor: the whole array (0x04 x 0x03; 640 x 480 on the VGA
    // sensor, which has no size registers) read by 2 (0x20 bits 0x0C or 0x18) or 4 (0x30).
    Mode20,
    // The sensor with its own processor (8-bit registers in pages like TwoPage): the output
    // size from the processor's variables 0x2707 x 0x2709, two bytes a pixel (packed YUV).
    Soc,
    // The 18-MP sensor behind an on-camera ISP (request 12 reads, 13 writes): the FPGA cuts
    // 0xA200 x 4 by 0xA400 (two bytes a sample while FPGA 0x0200 = 1) from the sensor
    // window, whose columns count from the right edge (0x0344 in full-array pixels, k of
    // them a sample by the read mode of 0x3040); frames while 0x0100 streams (the stream bit
    // of 0x301A) after system init 3; 0x0103 = 0x0100 resets the registers; FPGA reads by
    // request 10.
    Isp18Mp,
    // The FPGA-window models: size from FPGA 0x8200 (in `unit` pixels) x 0x8400, origin from
    // the sensor crop at full resolution or from the FPGA offsets in the sampled mode; two
    // bytes a sample while FPGA 0x0200 = 1; FPGA 0x0A00 = n sends n frames.
    HoldB,  // chip B: crop 0x3038/0x303C at index 0 (0x3007 = 0x40), FPGA offsets x - 8, y - 13 else
    HoldB5, // chip B on M1005: as HoldB, FPGA offsets x - 9, y - 14 in the sampled mode
    HoldA,  // chip A: crop 0x303C (rows) and 0x3040 (columns)
    HoldC,  // chip C: crop 0x3038/0x303C at index 0 (0x3007 = 0x40), FPGA offsets 4x - 8, y - 21 else
    HoldD,  // chip D: 0x302C - 48, (0x3074 - 176) / 2 at index 0 (0x3018 = 4), FPGA 8x - 8, y - 8 else
    HoldE,  // chip E: the FPGA crops the whole mode: 4x - 4, y - 19 (0x3010 = 0) or y - 15
    // The sensor behind the FPGA port (registers kept as page << 8 | register): at index 0
    // (FPGA offsets 3, 36) the crop P0:0x38/0x39 less the model's column offset and twice
    // P0:0xE0/0xE1; else FPGA 6x - 12, y - 30 (PortD) or, in the 2 x 2 mode, 4x - 8, y - 18.
    PortD,
    PortC,
};

struct CmosSimModel {
    std::uint16_t pid;
    const char* name;
    std::uint16_t chipId;
    bool bridge2630;
    std::uint8_t readCode, writeCode;
    int bayer;
    Window window;
    std::uint16_t chipReg = 0;         // the register the chip probe reads
    std::uint32_t unit = 1;            // pixels per FPGA width unit
    std::uint16_t fpgaWindow = 0x8200; // the FPGA window block (width, height, x, y)
    std::uint16_t fpgaId = 0;          // the FPGA identity word the model waits for (0: none)
    bool Fpga() const
    {
        // The FPGA-window kinds close the list.
        return window >= Window::HoldB;
    }
    // Request 34's wValue runs and holds the frames (else it only selects the depth).
    bool runBy34 = true;
    // A USB3 model: frames flow while the sensor streams ((register & mask) == on) after
    // the start's system init; a device revision of 3 or more sends one more byte.
    std::uint16_t streamRegister = 0, streamMask = 0, streamOn = 0;
    bool extraByteOnRevision = false;
    // The sensor column register value of the image's first column (a colour sensor whose
    // mosaic starts one column in).
    std::uint16_t firstColumn = 0;
    // The sensor's active area: window origin x, y at index 0, 1, 2 (null: 0x1188's on the
    // 0x2C sensor, 0x1187's on the 5.1 MP and row-column rule).
    const std::uint16_t (*origins2C)[2] = nullptr;
    // Bytes after the pixels, and one sensor register's value at power-up.
    std::uint32_t trailerBytes = 0;
    std::uint16_t presetRegister = 0, presetValue = 0;
};

constexpr std::uint16_t kOrigins1188[3][2] = {{72, 8}, {80, 16}, {80, 12}};
constexpr std::uint16_t kOriginsF900[3][2] = {{120, 74}, {84, 48}, {60, 28}};
constexpr std::uint16_t kOriginsF800[3][2] = {{232, 158}, {156, 104}, {96, 54}};
constexpr std::uint16_t kOrigins6800[3][2] = {{0, 8}, {32, 32}, {32, 32}};
constexpr std::uint16_t kOrigins5Mp[3][2] = {{16, 54}, {32, 66}, {32, 66}};
constexpr std::uint16_t kOriginsRowCol2M[3][2] = {{256, 188}, {256, 188}, {256, 188}};
constexpr std::uint16_t kOriginsRowCol3M[3][2] = {{32, 20}, {32, 20}, {32, 20}};
constexpr std::uint16_t kOrigins1M3[3][2] = {{20, 12}, {20, 12}, {20, 12}};
// The 0x2402 sensor's image from row 2 (MF132, M6122).
constexpr std::uint16_t kOriginsRow2[3][2] = {{0, 2}, {0, 2}, {0, 2}};
constexpr std::uint16_t kOriginsRow6[3][2] = {{0, 6}, {0, 6}, {0, 6}};

constexpr CmosSimModel kCmosSimModels[] = {
    {0x120F, "cmos-120F", 0x1801, true, 10, 11, 1, Window::FiveMp2630},
    {0x1210, "cmos-120F", 0x1801, true, 10, 11, 1, Window::FiveMp2630},
    {0x1236, "cmos-1236", 0x1801, true, 10, 11, 1, Window::FiveMp2630},
    {0x1187, "cmos-1187", 0x1801, false, 10, 11, 0, Window::FiveMpCmos},
    {0x1186, "cmos-1186", 0x1601, false, 10, 11, 0, Window::ThreeMpCmos},
    {0x1235, "cmos-1235", 0x1601, true, 10, 11, 0, Window::ThreeMp2630},
    {0x1188, "cmos-1188", 0x2C01, false, 10, 11, 0, Window::TenMp},
    {0x1238, "cmos-1238", 0x0000, true, 10, 11, 2, Window::OneMp2630},
    {0x1189, "cmos-1189", 0x0000, false, 0, 0, 2, Window::SixteenMp},
    {0x110F, "cmos-110F", 0x5700, false, 10, 11, 1, Window::HoldB, 0x3382, 1},
    {0x1106, "cmos-1106", 0xB200, false, 10, 11, 1, Window::HoldA, 0x301E, 1},
    {0x10FE, "cmos-10FE", 0xB200, false, 10, 11, 1, Window::HoldA, 0x301E, 1},
    {0x10FF, "cmos-10FF", 0xB200, false, 10, 11, -1, Window::HoldA, 0x301E, 1},
    {0x1005, "cmos-1005", 0x5700, false, 10, 11, 1, Window::HoldB5, 0x3382, 1},
    {0x1107, "cmos-1107", 0x0900, false, 10, 11, 1, Window::HoldC, 0x3016, 4},
    {0x117D, "cmos-117D", 0x0000, false, 10, 11, 1, Window::PortD, 0xFFFF, 6, 0xA200, 0x326A},
    {0x117C, "cmos-117C", 0x0000, false, 10, 11, 1, Window::PortC, 0xFFFF, 6, 0xA200, 0x274A},
    {0x1220, "cmos-117C", 0x0000, false, 10, 11, 1, Window::PortC, 0xFFFF, 6, 0xA200, 0x274A},
    {0x1108, "cmos-1108", 0x1000, false, 10, 11, 1, Window::HoldE, 0x3011, 4},
    {0x1208, "cmos-1208", 0x0000, false, 10, 11, 1, Window::HoldD, 0xFFFF, 8, 0xA200, 0x335A},
    {0xB121, "cmos-B121", 0x2402, false, 10, 11, -1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, false},
    {0xB124, "cmos-B124", 0x2402, false, 10, 11, -1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, false},
    {0xB135, "cmos-B135", 0x2402, false, 10, 11, -1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, true},
    {0xB134, "cmos-B134", 0x2402, false, 10, 11, -1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, true},
    {0xB136, "cmos-B134", 0x2402, false, 10, 11, -1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, true},
    {0xB122, "cmos-B122", 0x2402, false, 10, 11, 1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, false},
    {0xB123, "cmos-B123", 0x2402, false, 10, 11, 1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, false},
    {0xB133, "cmos-B133", 0x2402, false, 10, 11, 1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, true},
    {0x0A12, "cmos-0A12", 0x2402, false, 10, 11, 1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, false},
    {0x10FC, "cmos-10FC", 0xD800, false, 10, 11, 1, Window::TwoPage, 9, 1, 0x8200, 0, true},
    {0x1207, "cmos-1207", 0x0000, false, 10, 11, 1, Window::TimingBlock, 0, 1, 0x8200, 0, true, 0x0100, 0x00FF, 0x0001},
    {0x11FC, "cmos-11FC", 0x0000, false, 10, 11, 1, Window::TimingBlock, 0, 1, 0x8200, 0, true, 0x0100, 0x00FF, 0x0001},
    {0x1002, "cmos-1002", 0x2402, false, 10, 11, -1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, true},
    {0x1004, "cmos-1004", 0x2402, false, 10, 11, -1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, true},
    {0x1003, "cmos-1003", 0x2402, false, 10, 11, 1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, true, 0, 0, 0, false, 1},
    {0x1148, "cmos-1148", 0x0000, false, 10, 11, -1, Window::TenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0xFFFF, 0x0100,
     true},
    {0x1149, "cmos-1148", 0x0000, false, 10, 11, -1, Window::TenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0xFFFF, 0x0100,
     true},
    {0xC010, "cmos-C010", 0x0000, false, 10, 11, 0, Window::TenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0xFFFF, 0x0100,
     true},
    {0xD010, "cmos-C010", 0x0000, false, 10, 11, 0, Window::TenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0xFFFF, 0x0100,
     true},
    {0x3010, "cmos-3010", 0x0000, false, 10, 11, 0, Window::TenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0xFFFF, 0x0100,
     true},
    {0x4010, "cmos-3010", 0x0000, false, 10, 11, 0, Window::TenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0xFFFF, 0x0100,
     true},
    {0xC850, "cmos-C850", 0x0000, false, 10, 11, 0, Window::TenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0xFFFF, 0x0100,
     true},
    {0xD850, "cmos-C850", 0x0000, false, 10, 11, 0, Window::TenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0xFFFF, 0x0100,
     true},
    {0x3850, "cmos-3850", 0x0000, false, 10, 11, 0, Window::TenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0xFFFF, 0x0100,
     true},
    {0x4850, "cmos-3850", 0x0000, false, 10, 11, 0, Window::TenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0xFFFF, 0x0100,
     true},
    {0xC310, "cmos-C310", 0x0000, false, 10, 11, 0, Window::ThreeMpUsb3, 0, 1, 0x8200, 0, true, 0x301A, 0x0004, 0x0004,
     true},
    {0xD310, "cmos-C310", 0x0000, false, 10, 11, 0, Window::ThreeMpUsb3, 0, 1, 0x8200, 0, true, 0x301A, 0x0004, 0x0004,
     true},
    {0x3310, "cmos-3310", 0x0000, false, 10, 11, 0, Window::ThreeMpUsb3, 0, 1, 0x8200, 0, true, 0x301A, 0x0004, 0x0004,
     true},
    {0x4310, "cmos-3310", 0x0000, false, 10, 11, 0, Window::ThreeMpUsb3, 0, 1, 0x8200, 0, true, 0x301A, 0x0004, 0x0004,
     true},
    {0x3312, "cmos-3312", 0x0000, false, 10, 11, 0, Window::ThreeMpUsb3, 0, 1, 0x8200, 0, true, 0x301A, 0x0004, 0x0004,
     false},
    {0x4312, "cmos-3312", 0x0000, false, 10, 11, 0, Window::ThreeMpUsb3, 0, 1, 0x8200, 0, true, 0x301A, 0x0004, 0x0004,
     false},
    // MB310: the fixed window of each resolution over the column increment, frames from
    // system init 3.
    {0xB310, "cmos-B310", 0x0000, false, 10, 11, 0, Window::ThreeMpUsb3, 0, 1, 0x8200, 0, false},
    {0x0A51, "cmos-0A51", 0x1801, false, 10, 11, 0, Window::FiveMpCmos},
    {0xA014, "cmos-A014", 0x2E01, false, 10, 11, 0, Window::Sensor2E},
    {0xF014, "cmos-F014", 0x2E01, false, 10, 11, 0, Window::Sensor2E},
    {0xFC15, "cmos-FC15", 0x2E01, false, 10, 11, 0, Window::Sensor2E},
    {0xA010, "cmos-A010", 0x2C01, false, 10, 11, 0, Window::TenMp},
    {0xF010, "cmos-F010", 0x2C01, false, 10, 11, 0, Window::TenMp},
    {0xF900, "cmos-F900", 0x2C01, false, 10, 11, 0, Window::TenMp, 0, 1, 0x8200, 0, true, 0, 0, 0, false, 0,
     kOriginsF900},
    {0xF800, "cmos-F800", 0x2C01, false, 10, 11, 0, Window::TenMp, 0, 1, 0x8200, 0, true, 0, 0, 0, false, 0,
     kOriginsF800},
    {0xC510, "cmos-C510", 0x0000, false, 10, 11, 1, Window::FiveMpUsb3, 0, 1, 0x8200, 0, true, 0x000D, 0x0001, 0x0000,
     true},
    {0xD510, "cmos-C510", 0x0000, false, 10, 11, 1, Window::FiveMpUsb3, 0, 1, 0x8200, 0, true, 0x000D, 0x0001, 0x0000,
     true},
    {0x3510, "cmos-3510", 0x0000, false, 10, 11, 1, Window::FiveMpUsb3, 0, 1, 0x8200, 0, true, 0x000D, 0x0001, 0x0000,
     true},
    {0x3511, "cmos-3510", 0x0000, false, 10, 11, 1, Window::FiveMpUsb3, 0, 1, 0x8200, 0, true, 0x000D, 0x0001, 0x0000,
     true},
    {0x4510, "cmos-3510", 0x0000, false, 10, 11, 1, Window::FiveMpUsb3, 0, 1, 0x8200, 0, true, 0x000D, 0x0001, 0x0000,
     true},
    {0x4511, "cmos-3510", 0x0000, false, 10, 11, 1, Window::FiveMpUsb3, 0, 1, 0x8200, 0, true, 0x000D, 0x0001, 0x0000,
     true},
    {0x6510, "cmos-6510", 0x1801, false, 10, 11, 0, Window::FiveMpCmos},
    {0x6512, "cmos-6510", 0x1801, false, 10, 11, 0, Window::FiveMpCmos},
    {0x6518, "cmos-6518", 0x1801, false, 10, 11, 0, Window::FiveMpCmos},
    {0x6511, "cmos-6511", 0x1801, false, 10, 11, -1, Window::FiveMpCmos},
    {0xC014, "cmos-C014", 0x2E01, false, 10, 11, 0, Window::FourteenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0x0100,
     0x0100},
    {0xCB14, "cmos-C014", 0x2E01, false, 10, 11, 0, Window::FourteenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0x0100,
     0x0100},
    {0xD014, "cmos-C014", 0x2E01, false, 10, 11, 0, Window::FourteenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0x0100,
     0x0100},
    {0xDB14, "cmos-C014", 0x2E01, false, 10, 11, 0, Window::FourteenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0x0100,
     0x0100},
    {0x3014, "cmos-3014", 0x2E01, false, 10, 11, 0, Window::FourteenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0x0100,
     0x0100},
    {0x3B14, "cmos-3014", 0x2E01, false, 10, 11, 0, Window::FourteenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0x0100,
     0x0100},
    {0x4014, "cmos-3014", 0x2E01, false, 10, 11, 0, Window::FourteenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0x0100,
     0x0100},
    {0x4B14, "cmos-3014", 0x2E01, false, 10, 11, 0, Window::FourteenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0x0100,
     0x0100},
    {0x3BB4, "cmos-3BB4", 0x2E01, false, 10, 11, 0, Window::FourteenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0x0100,
     0x0100},
    {0x4BB4, "cmos-3BB4", 0x2E01, false, 10, 11, 0, Window::FourteenMpUsb3, 0, 1, 0x8200, 0, true, 0x0100, 0x0100,
     0x0100},
    // M3018: the 18-MP sensor (chip 0x0050, bit 13 of 0x3064 set at power-up); the FPGA's
    // row count crops too, four bytes after the pixels.
    {0x3018, "cmos-3018", 0x0050,  false, 10,     11,     0,      Window::FourteenMpUsb3,
     0,      1,           0x8200,  0,     true,   0x0100, 0x0100, 0x0100,
     false,  0,           nullptr, 4,     0x3064, 0x2000},
    {0x4018, "cmos-3018", 0x0050,  false, 10,     11,     0,      Window::FourteenMpUsb3,
     0,      1,           0x8200,  0,     true,   0x0100, 0x0100, 0x0100,
     false,  0,           nullptr, 4,     0x3064, 0x2000},
    // IspCam21: the 18-MP sensor behind an on-camera ISP, 52 trailer bytes.
    // clang-format off
    {0x1142, "isp-1142", 0x0050, false, 12, 13, 3, Window::Isp18Mp, 0, 1, 0xA200, 6176, true, 0x0100, 0x0100, 0x0100,
     false, 0, nullptr, 52, 0x3064, 0x2000},
    {0x1143, "isp-1142", 0x0050, false, 12, 13, 3, Window::Isp18Mp, 0, 1, 0xA200, 6176, true, 0x0100, 0x0100, 0x0100,
     false, 0, nullptr, 52, 0x3064, 0x2000},
    // clang-format on
    {0x6014, "cmos-6014", 0x2E01, false, 10, 11, 0, Window::Sensor2E},
    {0x6B10, "cmos-6B10", 0x2C01, false, 10, 11, 0, Window::TenMp},
    {0x6801, "cmos-6801", 0x2C01, false, 10, 11, 0, Window::TenMp, 0, 1, 0x8200, 0, true, 0, 0, 0, false, 0,
     kOriginsF800},
    {0x6901, "cmos-6901", 0x2C01, false, 10, 11, 0, Window::TenMp, 0, 1, 0x8200, 0, true, 0, 0, 0, false, 0,
     kOriginsF900},
    {0x6010, "cmos-6010", 0x2C01, false, 10, 11, 0, Window::TenMp},
    {0x6800, "cmos-6800", 0x2B00, false, 10, 11, 0, Window::TenMp, 0x3000, 1, 0x8200, 0, true, 0, 0, 0, false, 0,
     kOrigins6800},
    {0x6900, "cmos-6900", 0x0000, false, 10, 11, 0, Window::TenMp},
    // The 3.1 MP row-column cameras (0x1186's window rule); MA312 with register 30's trigger
    // bit sends one frame a register-7 pulse.
    {0xA310, "cmos-A310", 0x1601, false, 10, 11, 0, Window::ThreeMpCmos},
    {0xA312, "cmos-A312", 0x1601, false, 10, 11, 0, Window::ThreeMpCmos},
    {0xF310, "cmos-F310", 0x1601, false, 10, 11, 0, Window::ThreeMpCmos},
    {0x6310, "cmos-6310", 0x1601, false, 10, 11, 0, Window::ThreeMpCmos},
    // The row-column cameras with listed windows: registers 1-4 over the address modes.
    {0xF200, "cmos-F200", 0, false, 10, 11, 0, Window::FiveMpCmos, 0, 1, 0x8200, 0, true, 0, 0, 0, false, 0,
     kOriginsRowCol2M},
    {0x6201, "cmos-6201", 0, false, 10, 11, 0, Window::FiveMpCmos, 0, 1, 0x8200, 0, true, 0, 0, 0, false, 0,
     kOriginsRowCol2M},
    {0x5002, "cmos-5002", 0, false, 10, 11, 0, Window::FiveMpCmos, 0, 1, 0x8200, 0, true, 0, 0, 0, false, 0,
     kOriginsRowCol2M},
    {0x5003, "cmos-5003", 0, false, 10, 11, 0, Window::FiveMpCmos, 0, 1, 0x8200, 0, true, 0, 0, 0, false, 0,
     kOriginsRowCol3M},
    // The 1.3 MP monochrome cameras (codes 18/19): 1280 x 1024 from row 12, column 20.
    {0xA131, "cmos-A131", 0, false, 18, 19, -1, Window::FiveMpCmos, 0, 1, 0x8200, 0, true, 0, 0, 0, false, 0,
     kOrigins1M3},
    {0x6131, "cmos-6131", 0, false, 18, 19, -1, Window::FiveMpCmos, 0, 1, 0x8200, 0, true, 0, 0, 0, false, 0,
     kOrigins1M3},
    {0xF130, "cmos-F130", 0, false, 18, 19, 0, Window::Mode20},
    {0x6130, "cmos-6130", 0, false, 18, 19, 0, Window::Mode20},
    {0x6035, "cmos-6035", 0x8243, false, 10, 11, 0, Window::Mode20},
    {0xF510, "cmos-F510", 0x1801, false, 10, 11, 0, Window::FiveMpCmos},
    {0xF132, "cmos-F132", 0x2402, false, 10, 11, 0, Window::Sensor2402, 0x3000, 1, 0x8200, 0, false, 0, 0, 0, false, 0,
     kOriginsRow2},
    {0x6122, "cmos-6122", 0x2402, false, 10, 11, 0, Window::Sensor2402, 0x3000, 1, 0x8200, 0, false, 0, 0, 0, false, 0,
     kOriginsRow2},
    // M6121: the monochrome 0x2402 sensor's image from column 4, row 6.
    {0x6121, "cmos-6121", 0x2402, false, 10, 11, -1, Window::Sensor2402, 0x3000, 1, 0x8200, 0, false, 0, 0, 0, false, 4,
     kOriginsRow6},
    // M6200: frames from system init 3; its processor's packed YUV has no mosaic.
    {0x6200, "cmos-6200", 0, false, 10, 11, -1, Window::Soc, 0xFFFF},
};

// The row-column sensor in its trigger mode (register 30 = 0x8740): a frame a pulse.
bool RowColTriggered(const CmosSimModel& m, const CmosSimState& s)
{
    return m.window == Window::ThreeMpCmos && (s.Sensor(30) & 0x0700) == 0x0700;
}

// Frames flow: the run state, and on a USB3 model the sensor streaming too.
bool Streams(const CmosSimModel& m, const CmosSimState& s)
{
    if (RowColTriggered(m, s) && s.pulses <= 0) return false;
    const bool run = s.running || m.window == Window::FourteenMpUsb3;
    return run && !s.holdFrames && (!m.streamRegister || (s.Sensor(m.streamRegister) & m.streamMask) == m.streamOn);
}

const CmosSimModel* FindCmosSim(std::uint16_t pid)
{
    for (const auto& m : kCmosSimModels)
        if (m.pid == pid) return &m;
    return nullptr;
}

// The sampling factor the 5.1 MP sensor's address mode (register 34) selects.
std::uint32_t FiveMpFactor(std::uint16_t mode)
{
    if (mode == 1 || mode == 17) return 2;
    if (mode == 3 || mode == 51) return 4;
    return 1;
}

// The binning factor of the 3.1 MP sensor's address mode.
std::uint32_t ThreeMpFactor(std::uint16_t mode) { return mode == 17 ? 2 : (mode == 34 ? 3 : 1); }

// A crop register pair: low 8 bits, then the high bits.
std::uint32_t Pair(const CmosSimState& s, std::uint16_t reg) { return s.Sensor(reg) | (s.Sensor(reg + 1u) << 8); }

SimFrameGeometry FrameOf(const CmosSimModel& m, const CmosSimState& s, const SimCamera& cam)
{
    const std::uint32_t fpgaIndex = cam.FpgaLocked(0x2000);
    const std::uint16_t bcd = cam.profile().bcdDevice;
    SimFrameGeometry g;
    g.bayer = m.bayer;
    const std::uint32_t f3 = ThreeMpFactor(s.Sensor(34));
    const std::uint32_t f = FiveMpFactor(s.Sensor(34));
    const std::uint32_t r1 = s.Sensor(1), r2 = s.Sensor(2);
    switch (m.window) {
    case Window::FiveMp2630: {
        g.width = s.frameWidth;
        g.height = s.frameHeight;
        const std::uint32_t column = f == 1 ? r2 - 10 : (r2 - 16) / f;
        const std::uint32_t row = f == 1 ? r1 - 50 : (r1 - 54) / f;
        // The sensor reads mirrored: the column offset counts from the right edge.
        const std::uint32_t full = f == 1 ? 2592 : (f == 2 ? 1280 : 640);
        g.originX = full >= column + g.width ? full - column - g.width : 0;
        g.originY = row;
        break;
    }
    case Window::FiveMpCmos: {
        const auto& o = (m.origins2C ? m.origins2C : kOrigins5Mp)[f == 1 ? 0 : (f == 2 ? 1 : 2)];
        g.width = (s.Sensor(4) + 1u) / f;
        g.height = (s.Sensor(3) + 1u) / f;
        g.originX = r2 >= o[0] ? (r2 - o[0]) / f : 0;
        g.originY = r1 >= o[1] ? (r1 - o[1]) / f : 0;
        if (s.Sensor(32) & 0x4000) {
            // Columns read mirrored: the column start counts from the right edge.
            const std::uint32_t full = f == 1 ? 2592 : 2560 / f;
            g.originX = full >= g.originX + g.width ? full - g.originX - g.width : 0;
        }
        break;
    }
    case Window::ThreeMpCmos:
        g.width = (s.Sensor(4) + 1u) / f3;
        g.height = (s.Sensor(3) + 1u) / f3;
        g.originX = f3 == 3 ? (r2 - 36) / 3 : (r2 - 32) / f3;
        g.originY = f3 == 3 ? (r1 - 22) / 3 : (r1 - 20) / f3;
        break;
    case Window::TenMp: {
        // The read mode tells the sampling: 65 full, 195/1219 by 2, 455/1479 by 4; on the
        // 0x2B00 sensor 36·c + 0x200 (+0x400 binning), c = 3 by 2 and 7 by 4.
        const std::uint16_t mode = s.Sensor(0x3040), step = mode & 0x1FF;
        const std::uint32_t k = mode == 195 || mode == 1219 || (m.chipReg == 0x3000 && step == 108)   ? 2
                                : mode == 455 || mode == 1479 || (m.chipReg == 0x3000 && step == 252) ? 4
                                                                                                      : 1;
        const std::uint32_t x = s.Sensor(0x0344), y = s.Sensor(0x0346);
        const auto& o = (m.origins2C ? m.origins2C : kOrigins1188)[k == 1 ? 0 : (k == 2 ? 1 : 2)];
        g.width = s.Sensor(0x034C);
        g.height = s.Sensor(0x034E);
        g.originX = x >= o[0] ? (x - o[0]) / k : 0;
        g.originY = y >= o[1] ? (y - o[1]) / k : 0;
        break;
    }
    case Window::TenMpUsb3: {
        // Read mode 0x0200 + 0x41·k (+0x0400 binning): k 1, 3, 7 for full, half, quarter.
        const std::uint16_t k = (s.Sensor(0x3040) & 0x3FF) - 0x200;
        const std::uint32_t f = k == 0xC3 ? 2 : (k == 0x1C7 ? 4 : 1);
        g.width = s.Sensor(0x034C);
        g.height = s.Sensor(0x034E);
        g.originX = (s.Sensor(0x0344) - 72u) / f;
        g.originY = (s.Sensor(0x0346) - 8u) / f;
        if (m.extraByteOnRevision && bcd >= 3) g.trailerBytes = 1;
        break;
    }
    case Window::ThreeMpUsb3: {
        // Odd column increment 1 or 3 (every other pair); rows likewise.
        const std::uint32_t inc = s.Sensor(0x30A2) ? s.Sensor(0x30A2) : 1, f = (inc + 1) / 2;
        g.width = (s.Sensor(0x3008) - s.Sensor(0x3004) + inc) / f;
        g.height = (s.Sensor(0x3006) - s.Sensor(0x3002) + inc) / f;
        if (m.extraByteOnRevision && bcd >= 3) g.trailerBytes = 1;
        break;
    }
    case Window::FiveMpUsb3:
        g.width = (s.Sensor(4) + 1u) / f;
        g.height = (s.Sensor(3) + 1u) / f;
        if (m.extraByteOnRevision && bcd >= 3) g.trailerBytes = 1;
        break;
    case Window::SixteenMp: {
        static constexpr std::uint32_t kSize[3][2] = {{4632, 3488}, {2320, 1740}, {1536, 1160}};
        const std::uint32_t i = std::min<std::uint32_t>(fpgaIndex, 2);
        g.width = kSize[i][0];
        g.height = kSize[i][1];
        break;
    }
    case Window::Sensor2402: {
        const std::uint32_t k = s.Sensor(0x3032) == 2 ? 2 : 1;
        const std::uint32_t x0 = s.Sensor(0x3004) - m.firstColumn, y0 = s.Sensor(0x3002);
        const std::uint32_t firstRow = m.origins2C ? m.origins2C[0][1] : 0;
        // Binned, the last row and column are written as 2 x edge + 1.
        const std::uint32_t x1 = s.Sensor(0x3008) - m.firstColumn;
        g.width = k == 1 ? x1 + 1u - x0 : (x1 - 1u - x0) / 2;
        g.height = k == 1 ? s.Sensor(0x3006) + 1u - y0 : (s.Sensor(0x3006) - 1u - y0) / 2;
        g.originX = x0 / k;
        g.originY = (y0 >= firstRow ? y0 - firstRow : 0) / k;
        g.bytesPerSample = s.deepTransfer ? 2 : 1;
        g.topBitsFirst = s.deepTransfer;
        break;
    }
    case Window::TwoPage: {
        const auto word = [&](std::uint16_t reg) {
            return (s.Sensor(reg) & 0xFFu) << 8 | (s.Sensor(reg + 1u) & 0xFFu);
        };
        const std::uint32_t h = word(0x08);
        g.width = word(0x06);
        g.height = h >= 6 ? h - 6 + 4 : 4;
        g.originX = word(0x02) >= 71 ? word(0x02) - 71 : 0;
        g.originY = word(0x04) >= 14 ? word(0x04) - 14 : 0;
        g.bytesPerSample = s.deepTransfer ? 2 : 1;
        break;
    }
    case Window::TimingBlock:
        g.width = (s.Sensor(0x3208) & 0xFFu) << 8 | (s.Sensor(0x3209) & 0xFFu);
        g.height = (s.Sensor(0x320A) & 0xFFu) << 8 | (s.Sensor(0x320B) & 0xFFu);
        break;
    case Window::FourteenMpUsb3: {
        const std::uint32_t columns = cam.FpgaLocked(0), rows = cam.FpgaLocked(1);
        g.width = columns ? (columns + 3) * 4 - 4 : s.Sensor(0x034C);
        g.height = rows ? rows : s.Sensor(0x034E);
        g.trailerBytes = m.trailerBytes;
        break;
    }
    case Window::Sensor2E: {
        // The variant link's read modes (bit 9) send four pixels more a line than the row.
        const std::uint32_t w = s.Sensor(0x034C);
        g.width = (s.Sensor(0x3040) & 0x0200) && w >= 4 ? w - 4 : w;
        g.height = s.Sensor(0x034E);
        break;
    }
    case Window::Isp18Mp: {
        const std::uint16_t mode = s.Sensor(0x3040) & 0x1FF;
        const std::uint32_t k = mode == 0xC3 ? 2 : (mode == 0x1C7 ? 4 : 1);
        g.width = cam.FpgaLocked(0xA200) * 4u;
        g.height = cam.FpgaLocked(0xA400);
        g.bytesPerSample = cam.FpgaLocked(0x0200) == 1 ? 2 : 1;
        g.trailerBytes = m.trailerBytes;
        const std::uint32_t full = 4912 / k, x = s.Sensor(0x0344) / k;
        g.originX = full >= x + g.width ? full - x - g.width : 0;
        g.originY = s.Sensor(0x0346) / k;
        break;
    }
    case Window::Soc: {
        const auto var = [&](std::uint16_t v) {
            auto it = s.variables.find(v);
            return it == s.variables.end() ? 0u : std::uint32_t{it->second};
        };
        g.width = var(0x2707);
        g.height = var(0x2709);
        g.bytesPerSample = 2;
        g.packedYuv = true;
        break;
    }
    case Window::Mode20: {
        const std::uint16_t mode = s.Sensor(0x20) & 0xFF;
        const std::uint32_t k = (mode & 0x30) == 0x30 ? 4 : (mode & 0x1C ? 2 : 1);
        g.width = (s.Sensor(0x04) ? s.Sensor(0x04) : 640u) / k;
        g.height = (s.Sensor(0x03) ? s.Sensor(0x03) : 480u) / k;
        break;
    }
    case Window::OneMp2630:
        g.width = s.frameWidth;
        g.height = s.frameHeight;
        g.originY = (static_cast<std::uint32_t>(s.Sensor(0x3212)) << 8) | s.Sensor(0x3213);
        break;
    case Window::HoldB:
    case Window::HoldB5:
    case Window::HoldC:
    case Window::HoldD:
    case Window::HoldE:
    case Window::PortD:
    case Window::PortC:
    case Window::HoldA: {
        const std::uint16_t b = m.fpgaWindow;
        const bool half = m.window == Window::PortC && fpgaIndex == 1;
        g.width = cam.FpgaLocked(b) * (half ? 4 : m.unit);
        g.height = cam.FpgaLocked(b + 0x200);
        const std::uint32_t fx = cam.FpgaLocked(b + 0x400), fy = cam.FpgaLocked(b + 0x600);
        g.bytesPerSample = cam.FpgaLocked(0x0200) == 1 ? 2 : 1;
        if (m.window == Window::PortD || m.window == Window::PortC) {
            if (fx == 3 && fy == 36) {
                const std::uint32_t column = s.Sensor(0x38) | (s.Sensor(0x39) << 8);
                const std::uint32_t offset = m.window == Window::PortD ? 384 : 0;
                g.originX = column >= offset ? column - offset : 0;
                g.originY = 2 * (s.Sensor(0xE0) | ((s.Sensor(0xE1) & 0xF) << 8));
            } else if (half) {
                g.originX = 4 * fx >= 8 ? 4 * fx - 8 : 0;
                g.originY = fy >= 18 ? fy - 18 : 0;
            } else {
                g.originX = 6 * fx >= 12 ? 6 * fx - 12 : 0;
                g.originY = fy >= 30 ? fy - 30 : 0;
            }
        } else if (m.window == Window::HoldE) {
            const std::uint32_t top = s.Sensor(0x3010) == 0 ? 19 : 15;
            g.originX = 4 * fx >= 4 ? 4 * fx - 4 : 0;
            g.originY = fy >= top ? fy - top : 0;
        } else if (m.window == Window::HoldD) {
            const bool full = s.Sensor(0x3018) == 4;
            g.originX = full ? Pair(s, 0x302C) - 48 : (8 * fx >= 8 ? 8 * fx - 8 : 0);
            g.originY = full ? (Pair(s, 0x3074) - 176) / 2 : (fy >= 8 ? fy - 8 : 0);
        } else if (m.window == Window::HoldA) {
            g.originX = Pair(s, 0x3040) - 12;
            g.originY = Pair(s, 0x303C) - 8;
        } else if (s.Sensor(0x3007) == 0x40) {
            g.originX = Pair(s, 0x303C) - (m.window == Window::HoldC ? 8 : 12);
            g.originY = Pair(s, 0x3038) - 8;
        } else if (m.window == Window::HoldC) {
            g.originX = 4 * fx >= 8 ? 4 * fx - 8 : 0;
            g.originY = fy >= 21 ? fy - 21 : 0;
        } else if (m.window == Window::HoldB5) {
            g.originX = fx >= 9 ? fx - 9 : 0;
            g.originY = fy >= 14 ? fy - 14 : 0;
        } else {
            g.originX = fx >= 8 ? fx - 8 : 0;
            g.originY = fy >= 13 ? fy - 13 : 0;
        }
        break;
    }
    case Window::ThreeMp2630:
        g.width = s.frameWidth;
        g.height = s.frameHeight;
        g.originX = f3 == 1 ? r2 - 27 : (r2 - 28 - (f3 == 3 ? 2 : 0)) / f3;
        g.originY = f3 == 1 ? r1 - 16 : (r1 - 16 - (f3 == 3 ? 2 : 0)) / f3;
        break;
    }
    return g;
}

// The processor's variables: a state command in 0xA103 (2 → state 7, 1 → state 3) shows in
// 0xA104 after the polls the test set (counted from the first command of a change).
void WriteSocVariable(CmosSimState& s, std::uint16_t variable, std::uint16_t value)
{
    s.variables[variable] = value;
    const std::uint16_t state = value == 2 ? 7 : 3;
    // A repeated command does not restart a change under way.
    if (variable == 0xA103 && (value == 1 || value == 2) && s.socNextState != state) {
        // The state reads 0 while the processor changes.
        s.variables[0xA104] = 0;
        s.socNextState = state;
        s.socPollsLeft = s.socStatePolls;
    }
}

std::uint16_t ReadSocRegister(CmosSimState& s, std::uint16_t index)
{
    const std::uint16_t page = s.Sensor(0xF0) & 1;
    if (!(page == 1 && index == 0xC8)) return s.Sensor(static_cast<std::uint16_t>(page << 8 | index));
    const std::uint16_t variable = s.Sensor(0x1C6);
    if (variable == 0xA104 && s.socNextState) {
        if (s.socPollsLeft == 0) {
            s.variables[0xA104] = s.socNextState;
            s.socNextState = 0;
        } else if (s.socPollsLeft > 0) {
            --s.socPollsLeft;
        }
    }
    auto it = s.variables.find(variable);
    return it == s.variables.end() ? 0 : it->second;
}

// The transport's scrambling rule, with the profile's sensor read code plain and its write
// code scrambled.
bool Scrambled(const CmosSimModel& m, std::uint8_t request, std::uint16_t length)
{
    if (request == m.readCode) return false;
    if (request == m.writeCode) return true;
    // Where 10 is not the sensor read code it is the bridge's clock request, sent plain, or
    // on the ISP model the FPGA read.
    if (request == 10) return m.window == Window::Isp18Mp;
    return request == 10 || request == 11 || request == 14 || request == 38 || request == 13 ||
           (request == 8 && length != 5);
}

std::optional<std::uint32_t> Answer(const CmosSimModel& m, CmosSimState& s, SimCamera& cam, bool in,
                                    std::uint8_t request, std::uint16_t value, std::uint16_t index, std::uint8_t* data,
                                    std::uint16_t length, std::uint32_t* n)
{
    auto change = [&](auto&& apply) {
        const bool was = Streams(m, s);
        apply();
        const bool now = Streams(m, s);
        if (now && !was) cam.WakeWaitingReadsLocked();
        if (!now && was) cam.AbortFrameLocked();
    };
    auto setRunning = [&](bool on) { change([&] { s.running = on; }); };
    if (m.window == Window::SixteenMp && request == 11 && in) {
        // The FPGA's SPI port: the low address byte, then the high one with the same data.
        if ((index & 0xFF00) == 0x1000) {
            s.spiLow = static_cast<std::uint8_t>(index);
        } else if ((index & 0xFF00) == 0x1100) {
            const auto reg = static_cast<std::uint16_t>(((index & 0xFF) << 8) | s.spiLow);
            s.sensor[reg] = value;
            cam.LogWriteLocked(SimSpace::SensorWord, reg, value);
        } else {
            return std::nullopt; // an FPGA register
        }
        if (data && length) {
            data[0] = 8;
            *n = 1;
        }
        return kOk;
    }
    if (request == m.writeCode && in) {
        if (s.failWrites.count(index)) return kErrIoDevice;
        // The two-page sensor keeps a write in the page selected at that moment.
        const bool paged = m.window == Window::TwoPage || m.window == Window::Soc;
        const std::uint16_t reg =
            paged && index != 0xF0 ? static_cast<std::uint16_t>((s.Sensor(0xF0) & 1) << 8 | index) : index;
        change([&] {
            s.sensor[reg] = value;
            if (m.window == Window::Soc && reg == 0x1C8) WriteSocVariable(s, s.Sensor(0x1C6), value);
            // The 14-MP sensor's stream bit of 0x301A is the mode select of 0x0100.
            if ((m.window == Window::FourteenMpUsb3 || m.window == Window::Isp18Mp) && reg == 0x301A)
                s.sensor[0x0100] = value & 0x0004 ? 0x0100 : 0;
            if (m.window == Window::Isp18Mp && reg == 0x0103 && (value & 0x0100)) {
                // The software reset: every register back to its power-up value, streaming off.
                s.sensor.clear();
                if (m.presetRegister) s.sensor[m.presetRegister] = m.presetValue;
            }
            if (reg == 7 && value == 2 && RowColTriggered(m, s)) ++s.pulses;
        });
        cam.LogWriteLocked(SimSpace::SensorWord, reg, value);
        if (data && length) {
            data[0] = 8;
            *n = 1;
        }
        return kOk;
    }
    if (request == m.readCode && in) {
        std::uint16_t v = s.Sensor(index);
        if (s.failReads.count(index)) return kErrIoDevice;
        if (m.window == Window::Soc) v = ReadSocRegister(s, index);
        if ((m.window == Window::FourteenMpUsb3 || m.window == Window::Isp18Mp) && index == 0x30B2 &&
            s.Sensor(0x30B4) == 0x0011)
            v = s.temperatureRaw;
        if (index == m.chipReg) {
            if (s.chipReadFails) return kErrIoDevice;
            v = s.chipSilent || s.chipLateReads > 0 ? 0 : s.chipId;
            if (s.chipLateReads > 0) --s.chipLateReads;
        }
        const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 0};
        *n = 0;
        for (std::uint16_t i = 0; i < length && i < 3 && data; ++i) data[(*n)++] = bytes[i];
        return kOk;
    }
    if (in && request == 13 && index >= 0x1000 && index <= 0x1006 && m.Fpga()) {
        // The FPGA sensor port: keep the sensor's register; the FPGA write goes on as usual.
        s.sensor[static_cast<std::uint16_t>(((index - 0x1000) << 8) | (value >> 8))] = value & 0xFF;
        return std::nullopt;
    }
    if (in) return std::nullopt;
    switch (request) {
    case 1: // system init
        if (index != 15) return kErrIoDevice;
        if (s.failSystemInits > 0) {
            --s.failSystemInits;
            return kErrIoDevice;
        }
        s.lastSystemInit = value;
        if (value == 3) setRunning(true);
        if (value == 0 || value == 4) setRunning(false);
        return kOk;
    case 10: // the bridge's clock request
        return kOk;
    case 34: // run state; wIndex 1 sends two bytes a sample
        s.deepTransfer = index == 1;
        if (m.runBy34) setRunning(value != 0);
        return kOk;
    case 0x51:
        if (!m.bridge2630) return kErrIoDevice;
        s.bridge[index] = static_cast<std::uint8_t>(value);
        cam.LogWriteLocked(SimSpace::Bridge, index, value & 0xFF);
        return kOk;
    case 0x11:
        if (!m.bridge2630) return kErrIoDevice;
        s.frameWidth = index;
        s.frameHeight = value;
        return kOk;
    default:
        return std::nullopt;
    }
}

} // namespace

SimProfile CmosSimProfile(std::uint16_t pid)
{
    const CmosSimModel* found = FindCmosSim(pid);
    SimProfile p;
    if (!found) return p;
    const CmosSimModel m = *found;
    auto state = std::make_shared<CmosSimState>();
    state->chipId = m.chipId;
    if (m.presetRegister) state->sensor[m.presetRegister] = m.presetValue;
    p.name = m.name;
    p.productId = pid;
    p.bcdDevice = m.streamRegister ? 2 : 0x0200;
    p.bridge2630 = m.bridge2630;
    p.layer = state;
    p.scrambled = [m](std::uint8_t request, std::uint16_t length) { return Scrambled(m, request, length); };
    p.firstRequest = [m, state](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                std::uint8_t* data, std::uint16_t length, std::uint32_t* n) {
        return Answer(m, *state, cam, in, request, value, index, data, length, n);
    };
    p.running = [m, state](const SimCamera&) { return Streams(m, *state); };
    p.frame = [m, state](const SimCamera& cam) { return FrameOf(m, *state, cam); };
    // The sensor's own register words: a Sony sensor behind the bridge holds its shutter and
    // gain there, and a sensor that counts its exposure in lines its lines, line and clock.
    const auto word = [state](const SimCamera&, std::uint16_t reg) { return std::uint32_t{state->Sensor(reg)}; };
    if (const SimShutterRegisters* registers = SimShutterRegistersOf(pid))
        p.level = SimShutterLevel(*registers, p.frame, word);
    else if (const SimLineRegisters* lines = SimLineRegistersOf(pid))
        p.level = SimLineLevel(*lines, word);
    p.frameStarted = [m, state](SimCamera&) {
        if (RowColTriggered(m, *state) && state->pulses > 0) --state->pulses;
    };
    if (m.Fpga()) {
        // The frame engine runs while FPGA 0x0A00 is released (the camera's own rule: 0xFFFF
        // runs, n sends n frames).
        p.running = nullptr;
        if (m.fpgaId) p.fpga = {{0xFFFF, m.fpgaId}, {0xFEFF, 0x0102}};
    }
    if (m.window == Window::Isp18Mp) {
        p.fpga = {{0xFFFF, m.fpgaId}};
        p.writeTrailer = [](const SimCamera& cam, const SimFrameGeometry& g, const SimFrameRows& rows,
                            std::uint8_t* tail) { WriteIspTrailerSums(cam, g, rows, tail); };
    }
    if (m.window == Window::SixteenMp) {
        // Frames flow while the FPGA's run register is set.
        p.running = [](const SimCamera& cam) { return cam.FpgaLocked(0x0A00) != 0; };
        p.fpga = {{0xFFFF, 0x1600}, {0xFEFF, 0x0102}};
    }
    return p;
}

void RegisterCmosSimProfiles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& m : kCmosSimModels) {
            const std::uint16_t pid = m.pid;
            RegisterSimProfile(pid, [pid] { return CmosSimProfile(pid); });
        }
    });
}

CmosSimState* CmosSim(SimCamera& camera)
{
    if (!FindCmosSim(camera.productId())) return nullptr;
    return static_cast<CmosSimState*>(camera.profile().layer.get());
}

} // namespace usbdev
