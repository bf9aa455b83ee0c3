// The seam to network sources (kind 2 network cameras, kind 5 a watched broadcast, kind 6 a
// stream address). The network-camera library's camera (QuennetCamera.cpp) implements
// NetworkCamera and registers a factory when strovid_init loads the library; until one is
// registered these kinds answer E_NOTIMPL and enumeration lists none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win/WinTypes.h"

namespace strovid {

class NetworkCamera {
public:
    // What the camera hands to Strovid.
    struct Sink {
        // A frame: top-down BGR (bits 24) or grey (bits 8) rows of `stride` bytes. Strovid
        // checks the size against width, height and bits before use.
        std::function<void(const void* data, std::size_t size, int width, int height, int bits, std::size_t stride)>
            frame;
        // The still asked for with RequestStill, in the same layout as frames.
        std::function<void(const void* data, std::size_t size, int width, int height, int bits, std::size_t stride)>
            still;
        // A parameter change (id, value) or -1 for a lost connection.
        std::function<void(int id, long value)> event;
    };
    virtual ~NetworkCamera() = default;
    virtual HRESULT Open(const std::wstring& address, int kind) = 0;
    virtual HRESULT Start(Sink sink) = 0;
    virtual void Stop() = 0;
    virtual bool Size(int& width, int& height) = 0;
    virtual HRESULT GetParameter(int id, long* value) = 0;
    virtual HRESULT SetParameter(int id, long value) = 0;
    // True once a still was asked for: exactly one still call follows, with null data when
    // the request failed.
    virtual bool RequestStill() = 0;
    // Frames (and stills) come as bottom-up rows: the picture's last row first.
    virtual bool BottomUp() const { return false; }
    // The instance handed out by strovid_get_interface (kind 2).
    virtual void* Instance() = 0;
};

using NetworkCameraFactory = std::function<std::unique_ptr<NetworkCamera>()>;
// Installs the factory (null: none). Returns the one it replaces.
NetworkCameraFactory SetNetworkCameraFactory(NetworkCameraFactory factory);

// The configured network cameras (kind 2) the enumeration lists while network cameras are on.
struct NetworkCameraEntry {
    std::wstring id;
    std::wstring name;
};
using NetworkCameraLister = std::function<std::vector<NetworkCameraEntry>()>;
// Installs the lister (null: none). Returns the one it replaces.
NetworkCameraLister SetNetworkCameraLister(NetworkCameraLister lister);
std::vector<NetworkCameraEntry> ListNetworkCameras();

// The network-camera library named to strovid_init, loaded by file name (the same file the
// application loads gives the same loaded copy); it registers the factory and the lister.
bool LoadNetworkLibrary(const std::wstring& fileName);
void UnloadNetworkLibrary();

} // namespace strovid
