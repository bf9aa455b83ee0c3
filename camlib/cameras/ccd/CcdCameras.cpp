// The camera objects and factories of the CCD models.
#include "ccd/Model103A.h"
#include "models/ModelFactories.h"

SONYCCD_CAMERA(103A, ccd::Constants103A)
SONYCCD_CAMERA(1039, ccd::Constants1039)
SONYCCD_CAMERA(8826, ccd::Constants8826)
SONYCCD_CAMERA(8825, ccd::Constants8825)
SONYCCD_CAMERA(11D4, ccd::Constants11D4)
SONYCCD_CAMERA(101D, ccd::Constants101D)
SONYCCD_CAMERA(1022, ccd::Constants1022)
SONYCCD_CAMERA(1021, ccd::Constants1021)
