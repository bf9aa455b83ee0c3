// The 0x2C-sensor cameras M6801 (3264 x 2448), M6901 (3488 x 2616) and M6010 (3584 x 2748)
// on 0x1188's bodies: a software reset at bring-up and stop, 48 pixel clocks a microsecond,
// each camera's active area, line lengths and still windows as data, and the channel gains
// with integer factors.
#pragma once

#include "cmos/ModelA010.h"

using eSizeModel6801 = eSizeModelF800;
using eSizeModel6901 = eSizeModelF900;
using eSizeModel6010 = eSizeModel1188;

namespace cmos {
const ModelConstants& Constants6801();
const ModelConstants& Constants6901();
const ModelConstants& Constants6010();
const Sensor2C& Data6801();
const Sensor2C& Data6901();
const Sensor2C& Data6010();
} // namespace cmos

CMOS_2C_MODEL(6801, cmos::Constants6801, cmos::Data6801)
CMOS_2C_MODEL(6901, cmos::Constants6901, cmos::Data6901)
CMOS_2C_MODEL(6010, cmos::Constants6010, cmos::Data6010)
