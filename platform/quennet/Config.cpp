// The configured network cameras: the Parts give no discovery protocol, so the cameras are
// the entries a user writes under Software\Brennomar\quennet\Cameras (see README).
#include <cctype>
#include <string>

#include "quennet/QuennetInternal.h"
#include "win/Registry.h"

namespace quennet {

namespace {

// Each subkey is one camera, with the values Name, Url and, optionally, SnapshotUrl.
constexpr const char* CamerasKey = "Software\\Brennomar\\quennet\\Cameras";

// A REG_SZ value as UTF-8; false when missing or of another type.
bool ReadText(HKEY key, const char* name, std::string& out, bool& mistyped)
{
    DWORD type = 0;
    DWORD size = 0;
    mistyped = false;
    // Asks for type and size only. A missing value returns with mistyped still false, which lets
    // the caller tell "missing" from "not text".
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    // The limit of 4096 bytes includes the terminator. Empty data and longer text are reported as
    // mistyped as well.
    if (type != REG_SZ || size == 0 || size > 4096) {
        mistyped = true;
        return false;
    }
    std::string text(size, '\0');
    // The value may change between the two queries, so the type is checked again; data that has
    // grown past the buffer makes the call fail.
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        mistyped = true;
        return false;
    }
    // Size now holds the bytes really read. Registry text may come with or without a terminator,
    // so "abc" plus NUL, size 4, becomes three characters.
    text.resize(size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    out = std::move(text);
    return true;
}

} // namespace

bool UsableAddress(const std::string& url, bool httpOnly)
{
    // Refuses spaces, control characters and DEL. The unsigned type keeps bytes from 0x80 up from
    // counting as negative and so as below 0x21.
    for (unsigned char c : url)
        if (c < 0x21 || c == 0x7F) return false;
    std::size_t hostStart = 0;
    if (url.rfind("http://", 0) == 0)
        hostStart = 7;
    else if (url.rfind("https://", 0) == 0)
        hostStart = 8;
    else if (!httpOnly && url.rfind("rtsp://", 0) == 0)
        hostStart = 7;
    else
        return false;
    std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    std::string authority =
        url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    // The last '@' counts, so one inside a password stays with the login.
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    // A port without a host, such as ":554", is refused.
    if (authority.empty() || authority[0] == ':') return false;
    // A bracket opens an IPv6 literal, whose closing bracket is required.
    if (authority[0] == '[') return authority.find(']') != std::string::npos;
    for (char c : authority)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_'))
            return false;
    return true;
}

std::vector<ConfiguredCamera> ReadConfiguredCameras()
{
    std::vector<ConfiguredCamera> cameras;
    HKEY root = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, CamerasKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return cameras;
    for (DWORD index = 0;; ++index) {
        char keyName[256];
        // Reset in each round, because RegEnumKeyEx overwrites it with the length of the name
        // found.
        DWORD length = sizeof keyName;
        // The end of the list arrives as an error code too, so any failure ends the loop.
        if (RegEnumKeyEx(root, index, keyName, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY key = nullptr;
        if (RegOpenKeyEx(root, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        ConfiguredCamera cam;
        cam.key = keyName;
        bool badName = false, badUrl = false, badSnapshot = false;
        const bool hasName = ReadText(key, "Name", cam.name, badName);
        const bool hasUrl = ReadText(key, "Url", cam.url, badUrl);
        // A missing snapshot address is normal and passes silently; one of the wrong type is
        // reported, but the camera is kept.
        if (!ReadText(key, "SnapshotUrl", cam.snapshotUrl, badSnapshot) && badSnapshot)
            Trace(TraceError, "quennet: camera \"" + cam.key + "\": SnapshotUrl is not text, ignored");
        RegCloseKey(key);
        if (!hasName || !hasUrl) {
            Trace(TraceError, "quennet: camera \"" + cam.key + "\" skipped: " +
                                  (!hasName ? (badName ? "Name is not text" : "Name is missing")
                                            : (badUrl ? "Url is not text" : "Url is missing")));
            continue;
        }
        if (cam.name.size() > 250) cam.name.resize(250);
        // A bad snapshot address makes the camera unusable as well. It is still returned, so
        // callers have to check this flag.
        cam.usable = UsableAddress(cam.url, false) && (cam.snapshotUrl.empty() || UsableAddress(cam.snapshotUrl, true));
        if (!cam.usable) Trace(TraceError, "quennet: camera \"" + cam.key + "\": unusable address " + cam.url);
        cameras.push_back(std::move(cam));
    }
    RegCloseKey(root);
    return cameras;
}

} // namespace quennet
