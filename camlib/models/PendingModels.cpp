// Placeholder factories of the camera models whose code is not in the library yet. Their
// rows stay complete, so enumeration lists such a camera with its name and record, and open
// answers null (no camera) instead of failing to link or crashing.
//
// When a model's real factory lands, delete its line here: a forgotten line is a second
// definition of the factory and stops the link.
#include "models/ModelFactories.h"
#include "services/LibraryEntry.h"

namespace {

IZarvix* ReportPendingModel(unsigned pid)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("model %04X is not available in this build", pid);
    return nullptr;
}

} // namespace

#define ZARVIX_PENDING_MODEL(pid)                                                                                      \
    IZarvix* ModelFactory##pid(const char*, const char*, bool, bool, const ModelRecord*)                               \
    {                                                                                                                  \
        return ReportPendingModel(0x##pid);                                                                            \
    }

// clang-format off
ZARVIX_PENDING_MODEL(7140)
ZARVIX_PENDING_MODEL(7141)
ZARVIX_PENDING_MODEL(8031)
ZARVIX_PENDING_MODEL(8044)
ZARVIX_PENDING_MODEL(8045)
ZARVIX_PENDING_MODEL(8046)
ZARVIX_PENDING_MODEL(8047)
ZARVIX_PENDING_MODEL(804A)
ZARVIX_PENDING_MODEL(804B)
ZARVIX_PENDING_MODEL(804C)
ZARVIX_PENDING_MODEL(804D)
ZARVIX_PENDING_MODEL(805A)
ZARVIX_PENDING_MODEL(8080)
ZARVIX_PENDING_MODEL(8140)
ZARVIX_PENDING_MODEL(8141)
ZARVIX_PENDING_MODEL(8142)
ZARVIX_PENDING_MODEL(8146)
ZARVIX_PENDING_MODEL(8148)
ZARVIX_PENDING_MODEL(8149)
ZARVIX_PENDING_MODEL(814D)
ZARVIX_PENDING_MODEL(814E)
ZARVIX_PENDING_MODEL(814F)
ZARVIX_PENDING_MODEL(8200)
ZARVIX_PENDING_MODEL(8206)
ZARVIX_PENDING_MODEL(8311)
ZARVIX_PENDING_MODEL(8500)
ZARVIX_PENDING_MODEL(8510)
ZARVIX_PENDING_MODEL(8520)
ZARVIX_PENDING_MODEL(8526)
ZARVIX_PENDING_MODEL(8527)
ZARVIX_PENDING_MODEL(9141)
ZARVIX_PENDING_MODEL(9142)
ZARVIX_PENDING_MODEL(9143)
ZARVIX_PENDING_MODEL(9146)
ZARVIX_PENDING_MODEL(9520)
// clang-format on
