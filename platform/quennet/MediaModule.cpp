#include "quennet/MediaModule.h"

#include "win/LoadedModule.h"

namespace quennet {

win::LoadedModule& MediaModule()
{
#ifdef QUENNET_MEDIA_BUILT
    static win::LoadedModule module(kMediaModule, "QuennetMedia_Table", kMediaModuleVersion, QUENNET_MEDIA_BUILT);
#else
    static win::LoadedModule module(kMediaModule, "QuennetMedia_Table", kMediaModuleVersion, nullptr);
#endif
    return module;
}

const MediaModuleTable* MediaModuleCalls(std::string& why)
{
    const auto* table = win::TableOf<MediaModuleTable>(MediaModule(), &why);
    if (table) table->traceTo(&Trace);
    return table;
}

} // namespace quennet
