// quennet-camera: adds, removes and lists the configured network cameras in the settings
// store (the store's file carries a checksum, so it is not edited by hand).
//   quennet-camera add <key> <name> <url> [<snapshot url>]
//   quennet-camera remove <key>
//   quennet-camera list
#include <cstdio>
#include <cstring>
#include <string>

#include "quennet/QuennetInternal.h"
#include "win/Address.h"
#include "win/Registry.h"
#include "win/Trace.h"

namespace {

// Ends in a backslash because the camera's key is appended directly. It has to name the same place
// that ReadConfiguredCameras opens.
constexpr const char* CamerasKey = "Software\\Brennomar\\quennet\\Cameras\\";

// Returns 2, the exit code for wrong arguments, so that main can return the call itself; 1 stands
// for a failure in the store.
int Usage()
{
    std::fprintf(stderr, "usage: quennet-camera add <key> <name> <url> [<snapshot url>]\n"
                         "       quennet-camera remove <key>\n"
                         "       quennet-camera list\n");
    return 2;
}

bool SetText(HKEY key, const char* name, const std::string& value)
{
    // The size includes the terminating NUL, as the registry expects for REG_SZ; ReadText takes it
    // off again.
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    // Skipped entries are said on stderr.
    quennet::FlagWord() |= QUENNET_FLAG_TRACE_ERRORS;
    win::SetTraceOutput(true);
    if (command == "list" && argc == 2) {
        // Entries with an unusable address are listed and marked, so the user can find and remove
        // them. An empty list is still a success.
        for (const auto& cam : quennet::ReadConfiguredCameras())
            std::printf("%s\t%s\t%s%s\n", cam.key.c_str(), cam.name.c_str(), win::RedactAddress(cam.url).c_str(),
                        cam.usable ? "" : "\t(unusable address)");
        return 0;
    }
    if (command == "remove" && argc == 3) {
        if (RegDeleteTree(HKEY_CURRENT_USER, (std::string(CamerasKey) + argv[2]).c_str()) != ERROR_SUCCESS) {
            std::fprintf(stderr, "quennet-camera: no camera \"%s\"\n", argv[2]);
            return 1;
        }
        return 0;
    }
    // Unknown commands end here, as do list and remove with the wrong number of arguments.
    if (command != "add" || argc < 5 || argc > 6) return Usage();
    const std::string key = argv[2];
    // A backslash would make nested keys: "a\b" creates b below a, while the reader looks only one
    // level deep. The length limit keeps the key within the reader's 256-byte name buffer.
    if (key.empty() || key.size() > 200 || key.find('\\') != std::string::npos) {
        std::fprintf(stderr, "quennet-camera: the key must be 1 to 200 characters without a backslash\n");
        return 2;
    }
    const std::string url = argv[4];
    const std::string snapshot = argc == 6 ? argv[5] : "";
    if (!quennet::UsableAddress(url, false) || (!snapshot.empty() && !quennet::UsableAddress(snapshot, true))) {
        std::fprintf(stderr, "quennet-camera: the stream address must be rtsp://, http:// or https://, the "
                             "snapshot address http:// or https://\n");
        return 2;
    }
    HKEY k = nullptr;
    // Opens the key if it already exists, so adding a camera again under the same key overwrites
    // its values.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, (std::string(CamerasKey) + key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                       nullptr, &k, nullptr) != ERROR_SUCCESS)
        return 1;
    bool ok = SetText(k, "Name", argv[3]) && SetText(k, "Url", url);
    // A snapshot address from an earlier add would otherwise survive. The result is ignored
    // because the value is usually not there.
    if (snapshot.empty())
        RegDeleteValue(k, "SnapshotUrl");
    else
        ok = ok && SetText(k, "SnapshotUrl", snapshot);
    RegCloseKey(k);
    return ok ? 0 : 1;
}
