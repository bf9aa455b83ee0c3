// Models 0x1215 (monochrome), 0x1213 (colour), 0x11F4 (monochrome, cooled) and 0x11F2
// (colour, cooled): the later FPGA revision of the 4640 x 3506 Panasonic-SPI cameras, on the
// bodies of 0x11F6. The uncooled two set the fan by level (0..2) and end their mode
// programming with it; 0x11F2 has its own line lengths.
#pragma once

#include "sonycmos/Model11F6.h"

enum eSizeModel1215 : std::uint32_t { eSize1215Full = 0, eSize1215Bin2 = 1, eSize1215Bin3 = 2 };
enum eSizeModel1213 : std::uint32_t { eSize1213Full = 0, eSize1213Bin2 = 1, eSize1213Bin3 = 2 };
enum eSizeModel11F4 : std::uint32_t { eSize11F4Full = 0, eSize11F4Bin2 = 1, eSize11F4Bin3 = 2 };
enum eSizeModel11F2 : std::uint32_t { eSize11F2Full = 0, eSize11F2Bin2 = 1, eSize11F2Bin3 = 2 };

namespace sonycmos {
const ModelConstants& Constants1215();
const ModelConstants& Constants1213();
const ModelConstants& Constants11F4();
const ModelConstants& Constants11F2();
const PanasMember& MemberFanLevel();
const PanasMember& Member11F2();
} // namespace sonycmos

using CModel1215 = PanasSpiMemberModel<CModelPanasSpiC, sonycmos::Constants1215, sonycmos::MemberFanLevel>;
using CModel1213 = PanasSpiMemberModel<CModelPanasSpiC, sonycmos::Constants1213, sonycmos::MemberFanLevel>;
using CModel11F4 = PanasSpiModel<CModelPanasSpiC, sonycmos::Constants11F4>;
using CModel11F2 = PanasSpiMemberModel<CModelPanasSpiC, sonycmos::Constants11F2, sonycmos::Member11F2>;
