// The camera panes' process-wide developer and trigger values (not stored in the profile).
#pragma once

#include <cstdint>

extern int TriggerMode;  // 0 off, 1 software, 2 external
extern int TriggerState; // the trigger group's sequence state
extern std::uint32_t LastTriggerTick;
extern bool HzOnAutoExpo; // the light-source group stays usable under automatic exposure
extern bool FactoryModeOff;
extern bool RtpOverRtsp; // starts at the installation's value
extern bool FfmpegPreferred;
extern int& DemosaicMethod; // the live view's demosaic choice itself
