// The camera objects and factories of the CCD models.
#include "ccd/Model1012.h"
#include "ccd/Model1016.h"
#include "ccd/Model101A.h"
#include "ccd/Model101C.h"
#include "ccd/Model103A.h"
#include "ccd/Model1083.h"
#include "ccd/Model108C.h"
#include "ccd/Model8306.h"
#include "ccd/Model8311.h"
#include "models/ModelFactories.h"

// Expands one macro line per model, tying the model id to the function that returns its constants
// record. Ids are bare hex digits because the macros paste them into class names, and
// CCD_CAMERA_ON in CcdImpl.h also puts 0x in front to form the numeric id, so 103A becomes 0x103A.
// The lines split into SONYCCD_CAMERA and FPGACCD_CAMERA models. 8500 takes the bare factory
// macro, since a full line would define its camera class a second time.
SONYCCD_CAMERA(103A, ccd::Constants103A)
SONYCCD_CAMERA(1039, ccd::Constants1039)
SONYCCD_CAMERA(8826, ccd::Constants8826)
SONYCCD_CAMERA(8825, ccd::Constants8825)
SONYCCD_CAMERA(11D4, ccd::Constants11D4)
SONYCCD_CAMERA(101D, ccd::Constants101D)
SONYCCD_CAMERA(1022, ccd::Constants1022)
SONYCCD_CAMERA(1021, ccd::Constants1021)
SONYCCD_CAMERA(1083, ccd::Constants1083)
SONYCCD_CAMERA(1082, ccd::Constants1082)
SONYCCD_CAMERA(108C, ccd::Constants108C)
SONYCCD_CAMERA(1090, ccd::Constants1090)
SONYCCD_CAMERA(101A, ccd::Constants101A)
SONYCCD_CAMERA(4020, ccd::Constants4020)
SONYCCD_CAMERA(101C, ccd::Constants101C)
SONYCCD_CAMERA(101B, ccd::Constants101B)
SONYCCD_CAMERA(1016, ccd::Constants1016)
SONYCCD_CAMERA(1015, ccd::Constants1015)
SONYCCD_CAMERA(1085, ccd::Constants1085)
SONYCCD_CAMERA(4004, ccd::Constants4004)
SONYCCD_CAMERA(1012, ccd::Constants1012)
SONYCCD_CAMERA(400A, ccd::Constants400A)
SONYCCD_CAMERA(1089, ccd::Constants1089)
SONYCCD_CAMERA(2106, ccd::Constants2106)
FPGACCD_CAMERA(8306, ccd::Constants8306)
FPGACCD_CAMERA(8307, ccd::Constants8307)
FPGACCD_CAMERA(8309, ccd::Constants8309)
FPGACCD_CAMERA(830A, ccd::Constants830A)
FPGACCD_CAMERA(8311, ccd::Constants8311)
// 0x8500's camera class has its own still grab (Model8311.h).
MODEL_CAMERA_FACTORY(8500)
FPGACCD_CAMERA(8510, ccd::Constants8510)
