// The camera objects and factories of the on-camera ISP models.
#include "cameras/ModelFactories.h"
#include "cmos/CmosImpl.h"
#include "isp/Model1134.h"
#include "isp/Model113A.h"
#include "isp/Model113C.h"
#include "isp/Model1142.h"
#include "isp/Model11D0.h"
#include "isp/Model11E4.h"
#include "isp/Model11FA.h"
#include "isp/Model1209.h"
#include "isp/Model1217.h"
#include "sonycmos/SonyCmosImpl.h"

SONYCMOS_CAMERA(11D0, CModel11D0::Record11D0)
SONYCMOS_CAMERA(11C0, CModel11C0::Record11C0)
SONYCMOS_CAMERA(1138, CModel1138::Record1138)
SONYCMOS_CAMERA(111C, CModel111C::Record111C)
SONYCMOS_CAMERA(114C, CModel114C::Record114C)
SONYCMOS_CAMERA(113A, CModel113A::Record113A)
SONYCMOS_CAMERA(111A, CModel111A::Record111A)
SONYCMOS_CAMERA(1217, CModel1217::Record1217)
SONYCMOS_CAMERA(116C, CModel116C::Record116C)
SONYCMOS_CAMERA(11FA, CModel11FA::Record11FA)
SONYCMOS_CAMERA(116A, CModel116A::Record116A)
SONYCMOS_CAMERA(11E4, CModel11E4::Record11E4)
// On the sensors of Sony-CMOS models.
SONYCMOS_CAMERA(1134, CModel1134::Record1134)
SONYCMOS_CAMERA(118A, CModel118A::Record118A)
SONYCMOS_CAMERA(1122, CModel1122::Record1122)
// Firmware without the firmware word.
SONYCMOS_CAMERA(1209, CModel1209::Record1209)
SONYCMOS_CAMERA(120D, CModel120D::Record120D)
SONYCMOS_CAMERA(11C4, CModel11C4::Record11C4)
// On the Panasonic SPI link.
SONYCMOS_CAMERA(113C, CModel113C::Record113C)
SONYCMOS_CAMERA(113E, CModel113E::Record113E)
// On the CMOS bridge.
CMOS_CAMERA(1142, CModel1142)
