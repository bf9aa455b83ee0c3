/*
 * Resolves a product id to a name; a missing slot, record or name uses the fallback.
 */
#include "camera/ModelImpl.h"

const char* FirstRowName(std::uint16_t firstPid, const ModelRecord* fallback)
{
    const ModelTableSlot* slot = FindModelByPid(firstPid);
    if (slot && slot->record && slot->record->name) return slot->record->name;
    return fallback ? fallback->name : "";
}
