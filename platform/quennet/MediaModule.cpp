/*
 * Keeps one function-local handle to the media module; each successful table request also points
 * the module's traces at this library's Trace.
 */
#include "quennet/MediaModule.h"

#include "win/LoadedModule.h"

namespace quennet {

win::LoadedModule& MediaModule()
{
    static win::LoadedModule module(kMediaModule, "QuennetMedia_Table", kMediaModuleVersion, QUENNET_MEDIA_BUILT);
    return module;
}

const MediaModuleTable* MediaModuleCalls(std::string& why)
{
    const auto* table = win::TableOf<MediaModuleTable>(MediaModule(), &why);
    if (table) table->traceTo(&Trace);
    return table;
}

} // namespace quennet
