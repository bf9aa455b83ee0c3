// The camera object of an FPGA-clocked CCD model: the shared CCD camera object over a
// CFpgaCcdModel, with the camera slots the family answers from the model's constants and
// wiring row.
#pragma once

#include "ccd/CcdImpl.h"
#include "ccd/FpgaCcdFamily.h"

template <class CModel, class eSizeModel> using FpgaCcdImpl = CcdImpl<CModel, eSizeModel>;

// The hardware class of model `PID` on the family with the constants of CONSTANTS().
#define FPGACCD_MODEL_CLASS(PID, CONSTANTS) CCD_MODEL_CLASS_ON(PID, CFpgaCcdModel, CONSTANTS())
// Its camera class and the factory its registry row names.
#define FPGACCD_CAMERA(PID, CONSTANTS) CCD_CAMERA(PID, CONSTANTS)
