// The fixture of OpenReadAndMendTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include <atomic>
#include <cstdlib>
#include <thread>

#include "SonyCmosRig.h"
#include "sonycmos/Model106D.h"
#include "sonycmos/Model1071.h"
#include "sonycmos/Model1072.h"
#include "sonycmos/Model11D2.h"
#include "sonycmos/Model11E0.h"
#include "sonycmos/Model11F6.h"
#include "sonycmos/Model1245.h"

using namespace sonycmos;

class OpenReadTest : public SonyCmosRigTest {};
