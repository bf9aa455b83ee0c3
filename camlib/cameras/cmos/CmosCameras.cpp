// The camera objects and factories of the CMOS-bridge models.
#include "cameras/ModelFactories.h"
#include "cmos/CmosImpl.h"
#include "cmos/Model0A51.h"
#include "cmos/Model10FC.h"
#include "cmos/Model1106.h"
#include "cmos/Model1107.h"
#include "cmos/Model1108.h"
#include "cmos/Model110F.h"
#include "cmos/Model1148.h"
#include "cmos/Model117D.h"
#include "cmos/Model1186.h"
#include "cmos/Model1188.h"
#include "cmos/Model1189.h"
#include "cmos/Model1207.h"
#include "cmos/Model1208.h"
#include "cmos/Model120F.h"
#include "cmos/Model1238.h"
#include "cmos/Model3018.h"
#include "cmos/Model3BB4.h"
#include "cmos/Model6014.h"
#include "cmos/Model6200.h"
#include "cmos/Model6510.h"
#include "cmos/Model6800.h"
#include "cmos/Model6801.h"
#include "cmos/Model6B10.h"
#include "cmos/ModelA010.h"
#include "cmos/ModelA014.h"
#include "cmos/ModelA131.h"
#include "cmos/ModelA310.h"
#include "cmos/ModelB121.h"
#include "cmos/ModelB310.h"
#include "cmos/ModelC014.h"
#include "cmos/ModelC310.h"
#include "cmos/ModelC510.h"
#include "cmos/ModelF132.h"
#include "cmos/ModelF200.h"
#include "cmos/ModelF510.h"

CMOS_CAMERA(120F, CModel120F)
CMOS_CAMERA(1236, CModel1236)
CMOS_CAMERA(1187, CModel1187)
CMOS_CAMERA(1186, CModel1186)
CMOS_CAMERA(1235, CModel1235)
CMOS_CAMERA(1188, CModel1188)
CMOS_CAMERA(1238, CModel1238)
CMOS_CAMERA(1189, CModel1189)
CMOS_CAMERA(110F, CModel110F)
CMOS_CAMERA(1106, CModel1106)
CMOS_CAMERA_WITH(10FE, CModel10FE, CModel10FE::Constants10FE())
CMOS_CAMERA_WITH(10FF, CModel10FF, CModel10FE::Constants10FF())
CMOS_CAMERA(1005, CModel1005)
CMOS_CAMERA(10FC, CModel10FC)
CMOS_CAMERA(1207, CModel1207)
CMOS_CAMERA_WITH(11FC, CModel11FC, CModel1207::Constants11FC())
CMOS_CAMERA(1107, CModel1107)
CMOS_CAMERA(1208, CModel1208)
CMOS_CAMERA(1108, CModel1108)
CMOS_CAMERA(117D, CModel117D)
CMOS_CAMERA(117C, CModel117C)
CMOS_CAMERA(B121, CModelB121)
CMOS_CAMERA(B135, CModelB135)
CMOS_CAMERA(B124, CModelB124)
CMOS_CAMERA(B134, CModelB134)
CMOS_CAMERA(B122, CModelB122)
CMOS_CAMERA(B123, CModelB123)
CMOS_CAMERA(B133, CModelB133)
CMOS_CAMERA(0A12, CModel0A12)
CMOS_CAMERA(1002, CModel1002)
CMOS_CAMERA(1003, CModel1003)
CMOS_CAMERA(1004, CModel1004)

// USB3 models: the family's class bound to each model's data.
#define CMOS_TENMP_CAMERA(PID) CMOS_CAMERA_WITH(PID, CTenMpRow<&cmos::TenMp##PID>, cmos::TenMp##PID().constants)
CMOS_TENMP_CAMERA(1148)
CMOS_TENMP_CAMERA(C010)
CMOS_TENMP_CAMERA(3010)
CMOS_TENMP_CAMERA(C850)
CMOS_TENMP_CAMERA(3850)
#define CMOS_THREEMP_CAMERA(PID) CMOS_CAMERA_WITH(PID, CThreeMpRow<&cmos::ThreeMp##PID>, cmos::ThreeMp##PID().constants)
CMOS_THREEMP_CAMERA(C310)
CMOS_THREEMP_CAMERA(3310)
CMOS_THREEMP_CAMERA(3312)

// The 2048 x 1536 camera with the fixed window.
CMOS_CAMERA(B310, CModelB310)

// The 5.1 MP camera M0A51 (0x1187's bodies with its own data).
CMOS_CAMERA(0A51, CModel0A51)

// The 0x2C-sensor cameras (0x1188's bodies with their own data).
CMOS_CAMERA(A010, CModelA010)
CMOS_CAMERA(F010, CModelF010)
CMOS_CAMERA(F900, CModelF900)
CMOS_CAMERA(F800, CModelF800)

// The 0x2E-sensor cameras.
CMOS_CAMERA(A014, CModelA014)
CMOS_CAMERA(F014, CModelF014)
CMOS_CAMERA(FC15, CModelFC15)

#define CMOS_FIVEMP_CAMERA(PID) CMOS_CAMERA_WITH(PID, CFiveMpRow<&cmos::FiveMp##PID>, cmos::FiveMp##PID().constants)
CMOS_FIVEMP_CAMERA(C510)
CMOS_FIVEMP_CAMERA(3510)

// The 5.1 MP cameras with M0A51's data (0x1187's bodies; M6511 monochrome and mirrored).
CMOS_CAMERA(6510, CModel6510)
CMOS_CAMERA(6518, CModel6518)
CMOS_CAMERA(6511, CModel6511)

#define CMOS_FOURTEENMP_CAMERA(PID)                                                                                    \
    CMOS_CAMERA_WITH(PID, CFourteenMpRow<&cmos::FourteenMp##PID>, cmos::FourteenMp##PID().constants)
CMOS_FOURTEENMP_CAMERA(C014)
CMOS_FOURTEENMP_CAMERA(3014)
CMOS_CAMERA_WITH(3BB4, CModel3BB4, cmos::FourteenMp3BB4().constants)

// The 18-MP USB3 camera on the 14-MP family's exposure law and window writer.
CMOS_CAMERA(3018, CModel3018)

// The 0x2E camera with its own clock, line lengths and exposure factor.
CMOS_CAMERA(6014, CModel6014)

// The 0x2C camera with speed line lengths and no region.
CMOS_CAMERA(6B10, CModel6B10)

// The 0x2C cameras at 48 pixel clocks a microsecond (0x1188's bodies with their own data).
CMOS_CAMERA(6801, CModel6801)
CMOS_CAMERA(6901, CModel6901)
CMOS_CAMERA(6010, CModel6010)

// The PLL-speed cameras.
CMOS_CAMERA(6800, CModel6800)
CMOS_CAMERA(6900, CModel6900)

// The 3.1 MP row-column cameras with the window in ApplyRoi (0x1186's bodies).
CMOS_CAMERA(A310, CModelA310)
CMOS_CAMERA(A312, CModelA312)
CMOS_CAMERA(F310, CModelF310)
CMOS_CAMERA(6310, CModel6310)

// The row-column cameras with listed windows.
CMOS_CAMERA(F200, CModelF200)
CMOS_CAMERA(6201, CModel6201)
CMOS_CAMERA(5002, CModel5002)
CMOS_CAMERA(5003, CModel5003)

// The 1.3 MP monochrome cameras programmed at every resolution.
CMOS_CAMERA(A131, CModelA131)
CMOS_CAMERA(6131, CModel6131)

// The paged 1.3 MP sensor's cameras and the VGA camera, programmed at every resolution.
CMOS_CAMERA(F130, CModelF130)
CMOS_CAMERA(6130, CModel6130)
CMOS_CAMERA(6035, CModel6035)

// The 5.1 MP camera MF510 (0x1187's bodies with its own data).
CMOS_CAMERA(F510, CModelF510)

// The 0x2402-sensor cameras MF132 and M6122 with the whole bring-up at every resolution.
CMOS_CAMERA(F132, CModelF132)
CMOS_CAMERA(6122, CModel6122)

// The monochrome 0x2402-sensor camera M6121 on the small-sensor class.
CMOS_CAMERA(6121, CModel6121)

// The 2 MP camera whose sensor carries its own processor (packed YUV frames).
CMOS_CAMERA(6200, CModel6200)
