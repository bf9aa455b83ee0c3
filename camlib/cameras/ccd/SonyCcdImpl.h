// The camera object of a Sony-CCD model: the shared CCD camera object over a CSonyCcdModel,
// with the camera slots the family answers from its constants record.
#pragma once

#include "ccd/CcdImpl.h"
#include "ccd/SonyCcdFamily.h"

template <class CModel, class eSizeModel> using SonyCcdImpl = CcdImpl<CModel, eSizeModel>;

// The hardware class of model `PID` on the family with the constants of CONSTANTS(), its
// camera class and the factory its registry rows name.
#define SONYCCD_MODEL_CLASS(PID, CONSTANTS) CCD_MODEL_CLASS_ON(PID, CSonyCcdModel, CONSTANTS())
// The same on a member class BASE with bodies of its own, built from the arguments after BASE.
#define SONYCCD_MODEL_CLASS_ON(PID, BASE, ...) CCD_MODEL_CLASS_ON(PID, BASE, __VA_ARGS__)
#define SONYCCD_CAMERA(PID, CONSTANTS) CCD_CAMERA(PID, CONSTANTS)
