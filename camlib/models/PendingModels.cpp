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
// clang-format on
