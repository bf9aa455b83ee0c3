// Models 0x1184 (monochrome), 0x1182 (colour) and 0x11F0 (colour, cooled): the 4640 x 3506
// Panasonic-SPI cameras with a sensor window and the long-exposure trigger, on the bodies of
// 0x106D. The uncooled two switch a plain fan and end their mode programming with it; the
// cooled one has its own line lengths, speeds up to 2 and the family's colour defaults.
#pragma once

#include "sonycmos/Model106D.h"

enum eSizeModel1184 : std::uint32_t { eSize1184Full = 0, eSize1184Bin2 = 1, eSize1184Bin3 = 2 };
enum eSizeModel1182 : std::uint32_t { eSize1182Full = 0, eSize1182Bin2 = 1, eSize1182Bin3 = 2 };
enum eSizeModel11F0 : std::uint32_t { eSize11F0Full = 0, eSize11F0Bin2 = 1, eSize11F0Bin3 = 2 };

namespace sonycmos {
// The colour defaults several colour cameras of the family answer and start from.
extern const double kColourMatrixPanasA[9];
extern const std::int32_t kWbGainsPanasA[3];

const ModelConstants& Constants1184();
const ModelConstants& Constants1182();
const ModelConstants& Constants11F0();
// The uncooled members with the plain fan (on/off), and 0x11F0.
const PanasMember& MemberFanOnOff();
const PanasMember& Member11F0();
} // namespace sonycmos

using CModel1184 = PanasSpiMemberModel<CModelPanasSpiA, sonycmos::Constants1184, sonycmos::MemberFanOnOff>;
using CModel1182 = PanasSpiMemberModel<CModelPanasSpiA, sonycmos::Constants1182, sonycmos::MemberFanOnOff>;
using CModel11F0 = PanasSpiMemberModel<CModelPanasSpiA, sonycmos::Constants11F0, sonycmos::Member11F0>;
