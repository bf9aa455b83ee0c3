// The camera objects and factories of the Sony-CMOS models.
#include "cameras/ModelFactories.h"
#include "sonycmos/ImplModel1146.h"
#include "sonycmos/Model106D.h"
#include "sonycmos/Model1071.h"
#include "sonycmos/Model1072.h"
#include "sonycmos/Model1110.h"
#include "sonycmos/Model1114.h"
#include "sonycmos/Model1144.h"
#include "sonycmos/Model116E.h"
#include "sonycmos/Model11D2.h"
#include "sonycmos/Model11DE.h"
#include "sonycmos/Model11E0.h"
#include "sonycmos/Model11F6.h"
#include "sonycmos/Model11FD.h"
#include "sonycmos/Model1201.h"
#include "sonycmos/Model1245.h"
#include "sonycmos/SonyCmosImpl.h"

// Each SONYCMOS_CAMERA line defines a final class ImplModel##PID and the factory that builds it.
// The PID is pasted as a token and also behind 0x as the first product id, so it is written as
// bare hex digits, and 1071 means 0x1071. The headers included above a line must already declare
// CModel##PID and eSizeModel##PID. The constants function is named without parentheses because the
// macro calls it. SONYCMOS_STILL_CAMERA swaps in the base whose PrepareResolution runs the model's
// PrepareStill. 1146 uses the factory macro alone, so its class ImplModel1146 has to come from a
// header.
SONYCMOS_FACTORY(1146)
SONYCMOS_CAMERA(11E0, CModel11E0::Constants11E0)
SONYCMOS_CAMERA(11D2, CModel11D2::Constants11D2)
SONYCMOS_CAMERA(124D, CModel124D::Constants124D)
SONYCMOS_CAMERA(1249, CModel1249::Constants1249)
SONYCMOS_CAMERA(1245, CModel1245::Constants1245)
SONYCMOS_CAMERA(1241, CModel1241::Constants1241)
SONYCMOS_CAMERA(1071, CModel1071::Constants1071)
SONYCMOS_CAMERA(1070, CModel1070::Constants1070)
SONYCMOS_CAMERA(1072, CModel1072::Constants1072)
SONYCMOS_CAMERA(106D, sonycmos::Constants106D)
SONYCMOS_CAMERA(106B, sonycmos::Constants106B)
SONYCMOS_CAMERA(11F6, sonycmos::Constants11F6)
SONYCMOS_CAMERA(11EA, sonycmos::Constants11EA)
SONYCMOS_CAMERA(11FD, CModel11FD::Constants11FD)
SONYCMOS_CAMERA(121A, CModel121A::Constants121A)
SONYCMOS_CAMERA(1114, CModel1114::Constants1114)
SONYCMOS_CAMERA(116E, CModel116E::Constants116E)
SONYCMOS_CAMERA(1170, CModel1170::Constants1170)
SONYCMOS_CAMERA(117E, CModel117E::Constants117E)
SONYCMOS_CAMERA(1180, CModel1180::Constants1180)
SONYCMOS_CAMERA(1144, CModel1144::Constants1144)
#include "sonycmos/Model1172.h"
#include "sonycmos/Model1205.h"
SONYCMOS_STILL_CAMERA(11CE, CModel11CE::Constants11CE)
SONYCMOS_STILL_CAMERA(1174, CModel1174::Constants1174)
SONYCMOS_STILL_CAMERA(10A9, CModel10A9::Constants10A9)
SONYCMOS_STILL_CAMERA(1172, CModel1172::Constants1172)
SONYCMOS_STILL_CAMERA(10A8, CModel10A8::Constants10A8)
SONYCMOS_CAMERA(1205, CModel1205::Constants1205)
SONYCMOS_CAMERA(1203, CModel1203::Constants1203)
SONYCMOS_CAMERA(4006, CModel4006::Constants4006)
SONYCMOS_CAMERA(1152, CModel1152::Constants1152)
SONYCMOS_CAMERA(1154, CModel1154::Constants1154)
SONYCMOS_CAMERA(1110, CModel1110::Constants1110)
SONYCMOS_CAMERA(114E, CModel114E::Constants114E)
SONYCMOS_CAMERA(11DE, CModel11DE::Constants11DE)
SONYCMOS_CAMERA(1201, CModel1201::Constants1201)

// The serial-bus models.
#include "sonycmos/Model110D.h"
SONYCMOS_CAMERA(110D, CModel110D::Constants110D)
SONYCMOS_CAMERA(11F8, CModel11F8::Constants11F8)
#include "sonycmos/Model10F8.h"
SONYCMOS_CAMERA(1150, CModel1150::Constants1150)
SONYCMOS_CAMERA(1100, CModel1100::Constants1100)
#include "sonycmos/Model3723.h"
SONYCMOS_CAMERA(400C, CModel400C::Constants400C)
// The sensor-timed serial-bus models.
#include "sonycmos/Model4008.h"
SONYCMOS_STILL_CAMERA(3723, CModel3723::Constants3723)
SONYCMOS_CAMERA(4008, CModel4008::Constants4008)
SONYCMOS_STILL_CAMERA(10F8, CModel10F8::Constants10F8)
SONYCMOS_STILL_CAMERA(4000, CModel4000::Constants4000)
SONYCMOS_CAMERA(10C7, CModel10C7::Constants10C7)

// The Sony-SPI models.
#include "sonycmos/Model4002.h"
SONYCMOS_CAMERA(4002, CModel4002::Constants4002)
SONYCMOS_CAMERA(1233, CModel1233::Constants1233)

// The Sony-I2C models of the second group.
#include "sonycmos/Model1162.h"
SONYCMOS_CAMERA(1162, CModel1162::Constants1162)
#include "sonycmos/Model1176.h"
SONYCMOS_CAMERA(1176, CModel1176::Constants1176)
SONYCMOS_CAMERA(1178, CModel1178::Constants1178)
SONYCMOS_CAMERA(115E, CModel115E::Constants115E)
SONYCMOS_CAMERA(1160, CModel1160::Constants1160)
SONYCMOS_CAMERA(117A, CModel117A::Constants117A)
#include "sonycmos/Model10C1.h"
SONYCMOS_CAMERA(10C1, CModel10C1::Constants10C1)
SONYCMOS_CAMERA(1007, CModel1007::Constants1007)
#include "sonycmos/Model10F6.h"
SONYCMOS_CAMERA(10F6, CModel10F6::Constants10F6)
SONYCMOS_CAMERA(100B, CModel100B::Constants100B)
SONYCMOS_CAMERA(115A, CModel115A::Constants115A)
SONYCMOS_CAMERA(11CA, CModel11CA::Constants11CA)
SONYCMOS_CAMERA(115C, CModel115C::Constants115C)
SONYCMOS_CAMERA(11CC, CModel11CC::Constants11CC)
#include "sonycmos/Model11C6.h"
SONYCMOS_CAMERA(11C6, CModel11C6::Constants11C6)
SONYCMOS_CAMERA(121E, CModel121E::Constants121E)
SONYCMOS_CAMERA(11FF, CModel11FF::Constants11FF)
SONYCMOS_CAMERA(121C, CModel121C::Constants121C)

// The FX2 Sony-sensor models of the second group.
#include "sonycmos/Model3731.h"
SONYCMOS_CAMERA(3731, CModel3731::Constants3731)
SONYCMOS_CAMERA(C312, CModelC312::ConstantsC312)
SONYCMOS_CAMERA(F312, CModelF312::ConstantsF312)
SONYCMOS_CAMERA(3314, CModel3314::Constants3314)
// The cooled FPGA-port models of the second group.
#include "sonycmos/Model124F.h"
SONYCMOS_CAMERA(124F, CModel124F::Constants124F)
SONYCMOS_CAMERA(124B, CModel124B::Constants124B)
SONYCMOS_CAMERA(1247, CModel1247::Constants1247)
SONYCMOS_CAMERA(1243, CModel1243::Constants1243)
SONYCMOS_CAMERA(11EE, CModel11EE::Constants11EE)
SONYCMOS_CAMERA(1116, CModel1116::Constants1116)
// The 5440 x 3648 FPGA-port models of the second group.
#include "sonycmos/Model11A0.h"
SONYCMOS_CAMERA(11A0, CModel11A0::Constants11A0)
SONYCMOS_CAMERA(11A2, CModel11A2::Constants11A2)
SONYCMOS_CAMERA(11EC, CModel11EC::Constants11EC)
SONYCMOS_CAMERA(11E6, CModel11E6::Constants11E6)
SONYCMOS_CAMERA(1112, CModel1112::Constants1112)
// The 1440 x 1080 FPGA-port model of the second group with I/O lines.
#include "sonycmos/Model120B.h"
SONYCMOS_CAMERA(120B, CModel120B::Constants120B)
// The Panasonic-SPI models of the second group.
#include "sonycmos/Model1104.h"
SONYCMOS_CAMERA(1104, sonycmos::Constants1104)
SONYCMOS_CAMERA(1102, sonycmos::Constants1102)
#include "sonycmos/Model1184.h"
SONYCMOS_CAMERA(1184, sonycmos::Constants1184)
SONYCMOS_CAMERA(1182, sonycmos::Constants1182)
SONYCMOS_CAMERA(11F0, sonycmos::Constants11F0)
#include "sonycmos/Model1215.h"
SONYCMOS_CAMERA(1215, sonycmos::Constants1215)
SONYCMOS_CAMERA(1213, sonycmos::Constants1213)
SONYCMOS_CAMERA(11F4, sonycmos::Constants11F4)
SONYCMOS_CAMERA(11F2, sonycmos::Constants11F2)
#include "sonycmos/Model1158.h"
SONYCMOS_CAMERA(1158, sonycmos::Constants1158)
SONYCMOS_CAMERA(107D, sonycmos::Constants107D)
SONYCMOS_CAMERA(107C, sonycmos::Constants107C)
SONYCMOS_CAMERA(3016, sonycmos::Constants3016)
#include "sonycmos/Model1064.h"
SONYCMOS_CAMERA(1064, sonycmos::Constants1064)
SONYCMOS_CAMERA(1063, sonycmos::Constants1063)
#include "sonycmos/Model1168.h"
SONYCMOS_CAMERA(1168, sonycmos::Constants1168)
SONYCMOS_CAMERA(11C8, sonycmos::Constants11C8)
// The 1920 x 1200 FPGA-port models of the second group.
#include "sonycmos/Model119C.h"
SONYCMOS_CAMERA(119C, CModel119C::Constants119C)
SONYCMOS_CAMERA(100A, CModel100A::Constants100A)
SONYCMOS_CAMERA(1009, CModel1009::Constants1009)
SONYCMOS_CAMERA(1008, CModel1008::Constants1008)
SONYCMOS_CAMERA(11C2, CModel11C2::Constants11C2)
SONYCMOS_CAMERA(E317, CModelE317::ConstantsE317)
SONYCMOS_STILL_CAMERA(1156, CModel1156::Constants1156)
