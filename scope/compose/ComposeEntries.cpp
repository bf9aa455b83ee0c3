/*
 * Defines the references through which callers reach the composition hosts, each built with its
 * interface's name as text.
 */
#include "compose/ComposeEntries.h"

win::HostRef<StitchingHost> TheStitchingHost("StitchingHost");
win::HostRef<HdrFusionHost> TheHdrFusionHost("HdrFusionHost");
win::HostRef<EdfFusionHost> TheEdfFusionHost("EdfFusionHost");
win::HostRef<ColorCompositeHost> TheColorCompositeHost("ColorCompositeHost");
win::HostRef<LiveComposeHost> TheLiveComposeHost("LiveComposeHost");
