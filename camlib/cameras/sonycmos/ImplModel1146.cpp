/*
 * Creates the camera object for this model and lets its sensor switch between two resolutions. The
 * factory allocates the block, constructs in place and hands out the interface pointer only once
 * the object reports itself constructed.
 */
#include "sonycmos/ImplModel1146.h"
#include "models/ModelFactories.h"

#include <new>

namespace {

const ModelResolutionEntry kResolutions1146[2] = {{3080, 2048, 1, 1}, {1520, 1024, 2, 1}};

} // namespace

// The record is dereferenced for its name, so it must not be null; the factory checks this first.
ImplModel1146::ImplModel1146(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,
                             const ModelRecord* record)
    : Camera(CModel1146::kFrameBufferSize, 0, record, registryPath, openFlagA, openFlagB, record->name,
             kResolutions1146),
      CModel1146(record, id, Camera::hasRegistryKey ? Camera::registryKey : nullptr, openFlagA, openFlagB)
{
    Camera::model = this;
    Camera::transport = static_cast<CEzusb*>(this);
}

void ImplModel1146::PrepareResolution(unsigned index, int)
{
    if (index > 1) return;
    // Only the sensor: the pipeline keeps its context for the preview resolution.
    auto lock = CEzusb::LockCommands();
    programmedResolution = index;
    ProgramMode();
}

void* ImplModel1146::DeletingDestructor(unsigned flags)
{
    // Bit 0 of flags decides whether the block is freed too. Freeing matches the global operator
    // new in the factory, and the returned address is then only a value, not a usable object.
    this->~ImplModel1146();
    if (flags & 1) ::operator delete(static_cast<void*>(this));
    return this;
}

IZarvix* ImplModel1146Factory(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,
                              const ModelRecord* record)
{
    if (!record) return nullptr;
    void* memory = ::operator new(sizeof(ImplModel1146), std::nothrow);
    if (!memory) return nullptr;
    ImplModel1146* camera = nullptr;
    // Placement new does not free the block itself when the constructor throws, so the handler
    // must.
    try {
        camera = new (memory) ImplModel1146(id, registryPath, openFlagA, openFlagB, record);
    } catch (...) {
        // The parts built so far are gone with the exception; the block is freed.
        ::operator delete(memory);
        return nullptr;
    }
    // Construction can end without an exception and still have failed; the object is then
    // destroyed and freed.
    if (!camera->IsConstructed()) {
        camera->DeletingDestructor(1);
        return nullptr;
    }
    return static_cast<IZarvix*>(static_cast<ZarvixImplBase*>(camera));
}

// The registry rows of 0x1146 and 0x1147 name this factory.
IZarvix* ModelFactory1146(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,
                          const ModelRecord* record)
{
    return ImplModel1146Factory(id, registryPath, openFlagA, openFlagB, record);
}
