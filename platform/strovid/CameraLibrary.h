// The camera library, loaded at run time by file name (beside the program, then the library
// path) and bound by "<prefix>_<name>". Strovid and the application never link to it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "strovid/DeviceWatch.h"
#include "zarvix.h"
#include "zarvix_interfaces.h"

namespace strovid {

class CameraLibrary {
public:
    static CameraLibrary& Instance();
    // True when the library was found and its enumeration bound.
    bool Load(const std::wstring& fileName, const std::wstring& prefix);
    void Unload();
    bool Loaded();
    // Kind-1 devices: the library's ids and names.
    std::vector<DeviceEntry> Enumerate();
    // The library's version text, or empty.
    std::string Version();
    // Zarvix_calc_ClarityFactor, or 0 without the library.
    double ClarityFactor(const void* image, int bitsPerPixel, int width, int height);
    // Zarvix_Open (id with its mode prefix); null without the library or the camera.
    IZarvix* Open(const std::string& id);
    // Zarvix_Close: stops and destroys a camera object.
    void Close(IZarvix* camera);

    // Tests stand in for the library's enumeration, open and close (empty functions: the
    // library again).
    struct Stand {
        std::function<unsigned(CameraEnumRecord*)> enumerate;
        std::function<IZarvix*(const std::string&)> open;
        std::function<void(IZarvix*)> close;
    };
    void StandIn(Stand stand);
    // The folder of the running program, for "beside the program".
    static std::string ProgramFolder();
    // dlopen of a library file: a path as given, a bare name beside the program first.
    static void* OpenByName(const std::wstring& fileName, int extraFlags = 0);

private:
    void* Bind(const char* name);
    std::mutex m_lock;
    void* m_handle = nullptr;
    std::string m_prefix;
    unsigned (*m_enum)(CameraEnumRecord*) = nullptr;
    IZarvix* (*m_open)(const char*) = nullptr;
    const char* (*m_version)() = nullptr;
    double (*m_clarity)(const void*, int, int, int) = nullptr;
    void (*m_close)(IZarvix*) = nullptr;
    Stand m_stand;
};

} // namespace strovid
