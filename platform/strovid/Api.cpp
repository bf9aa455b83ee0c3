// The strovid_ and marker_ calls over sessions.
#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <map>
#include <numeric>

#include "strovid/Broadcaster.h"
#include "strovid/CameraLibrary.h"
#include "strovid/DeviceWatch.h"
#include "strovid/Globals.h"
#include "strovid/NetworkSource.h"
#include "strovid/StrovidInternal.h"
#include "strovid/V4l2.h"
#include "win/BayerNames.h"
#include "win/Clock.h"
#include "win/Registry.h"
#include "win/Utf8.h"

using namespace strovid;

// ---- life cycle -------------------------------------------------------------------------------

int strovid_init(HKEY /*root*/, const wchar_t* maker, const wchar_t* product, const wchar_t* version,
                 const wchar_t* cameraLibrary, const wchar_t* sdkPrefix, const wchar_t* networkLibrary,
                 UINT msgCameraEvent, UINT msgLiveLayout, UINT msgCaptureState, UINT msgCorrectionProgress,
                 UINT msgNewFrame, int networkCameras, int astronomyMode, HWND mainFrame, UINT msgDevicesChanged,
                 int /*reserved*/, int /*direct2d*/, int rgbGain)
{
    Globals& g = G();
    {
        // The lock covers only the fields set in this block. The settings, the two library loads
        // and the device watch below run after it is released.
        std::lock_guard<std::mutex> lock(g.lock);
        // A null or empty maker, product or SDK prefix keeps the value already in the globals. The
        // version and the two library names are always overwritten, so null there clears them.
        if (maker && *maker) g.maker = maker;
        if (product && *product) g.product = product;
        g.version = version ? version : L"";
        g.cameraLibraryName = cameraLibrary ? cameraLibrary : L"";
        if (sdkPrefix && *sdkPrefix) g.sdkPrefix = sdkPrefix;
        g.networkLibraryName = networkLibrary ? networkLibrary : L"";
        g.msgCameraEvent = msgCameraEvent;
        g.msgLiveLayout = msgLiveLayout;
        g.msgCaptureState = msgCaptureState;
        g.msgCorrectionProgress = msgCorrectionProgress;
        g.msgNewFrame = msgNewFrame;
        g.networkCameras = networkCameras != 0;
        g.astronomy = astronomyMode != 0;
        g.mainFrame = mainFrame;
        g.msgDevicesChanged = msgDevicesChanged;
        // Astronomy mode turns the gain on by itself: rgbGain 0 with astronomyMode 1 still gives
        // true.
        g.rgbGain = rgbGain != 0 || astronomyMode != 0;
        g.initialised = true;
    }
    // The last two arguments are the permitted range. For the two rate settings they match the
    // limits strovid_set_framerate clamps to, so change both places together.
    g.factoryMode = ReadSettingInt(L"FactoryMode", 0, 0, 1);
    g.frameRateLimit = ReadSettingInt(L"FrameRateLimit", 0, 0, 63);
    g.bitrateBaseline = ReadSettingInt(L"BitrateBaseline", 100, 10, 200);
    // An empty name skips the load. The results of both loads are ignored here, so the function
    // returns 1 whether or not a library could be loaded.
    if (!g.cameraLibraryName.empty()) CameraLibrary::Instance().Load(g.cameraLibraryName, g.sdkPrefix);
    if (!g.networkLibraryName.empty()) LoadNetworkLibrary(g.networkLibraryName);
    DeviceWatch::Instance().Start(mainFrame, msgDevicesChanged);
    return 1;
}

// Closes the sessions still open, then stops the watch and unloads the libraries. The sessions go
// first because their sources are made from those libraries. The steps for one session are the
// same as in strovid_stop and should be kept in line with it.
void strovid_fini()
{
    Globals& g = G();
    std::set<Session*> sessions;
    {
        std::lock_guard<std::mutex> lock(g.lock);
        // The swap empties the shared set in one step, so Live finds none of these handles from
        // here on, except the one put back briefly below.
        sessions.swap(g.sessions);
    }
    for (Session* s : sessions) {
        {
            // strovid_livestack looks its handle up through Live. Without putting the session back
            // in the set, that call would return at once and the stacker's display context would
            // keep a pointer to a session about to be deleted.
            std::lock_guard<std::mutex> lock(g.lock);
            g.sessions.insert(s);
        }
        strovid_livestack(H(s), nullptr, nullptr, nullptr);
        {
            std::lock_guard<std::mutex> lock(g.lock);
            g.sessions.erase(s);
        }
        // The session is already out of the set here, so no new call can reach it while it stops.
        // The draw cache is told to forget the pointer before the pointer becomes invalid.
        s->Stop();
        ForgetDrawCache(s);
        delete s;
    }
    DeviceWatch::Instance().Stop();
    CameraLibrary::Instance().Unload();
    UnloadNetworkLibrary();
    std::lock_guard<std::mutex> lock(g.lock);
    g.initialised = false;
    g.mainFrame = nullptr;
}

// Any non-zero value counts as on and is kept as 1. The setting is written to the registry at
// once, not at shutdown.
void strovid_factorymode(int on)
{
    G().factoryMode = on ? 1 : 0;
    WriteSettingInt(L"FactoryMode", G().factoryMode);
}

void strovid_get_framerate(int* limit, int* baseline)
{
    if (limit) *limit = G().frameRateLimit;
    if (baseline) *baseline = G().bitrateBaseline;
}

void strovid_set_framerate(int limit, int baseline)
{
    // Values out of range are moved to the nearest limit: limit 100 becomes 63 and baseline 0
    // becomes 10. The registry gets the clamped values, not the ones passed in.
    G().frameRateLimit = std::clamp(limit, 0, 63);
    G().bitrateBaseline = std::clamp(baseline, 10, 200);
    WriteSettingInt(L"FrameRateLimit", G().frameRateLimit);
    WriteSettingInt(L"BitrateBaseline", G().bitrateBaseline);
}

// ---- markers -----------------------------------------------------------------------------------

namespace {

// Builds the registry path of the marker settings: maker A and product B give
// Software\A\B\strovid. Null parts count as empty text, so the result is never an empty string,
// and marker_fini relies on that to recognise an uninitialised state.
std::wstring MarkerKey(const wchar_t* maker, const wchar_t* product)
{
    return std::wstring(L"Software\\") + (maker ? maker : L"") + L"\\" + (product ? product : L"") + L"\\strovid";
}

// Reads a structure stored as raw bytes. It is accepted only if the value is binary and exactly as
// long as T, so a record saved with a different structure size is refused. On failure out is left
// alone and the caller keeps its default.
template <class T> bool ReadRecord(HKEY key, const wchar_t* name, T& out)
{
    DWORD type = 0;
    T value{};
    DWORD size = sizeof value;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_BINARY || size != sizeof value)
        return false;
    out = value;
    return true;
}

} // namespace

void marker_init(HKEY root, const wchar_t* maker, const wchar_t* product)
{
    MarkerGlobals& m = MG();
    std::lock_guard<std::mutex> lock(m.lock);
    m.root = root ? root : HKEY_CURRENT_USER;
    m.key = MarkerKey(maker, product);
    // The defaults are set before the registry is opened, so a missing key or an unreadable value
    // leaves usable settings. The key path is already stored too, which lets marker_fini create
    // the key on a first run.
    m.geometry = DefaultMarkerGeometry();
    m.text = DefaultMarkerText();
    m.captureAfter = 0;
    HKEY key = nullptr;
    if (RegOpenKeyEx(m.root, m.key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    MarkerGeometry g;
    // Stored bytes may hold any numbers, so they pass through the same clamp as values set by the
    // program.
    if (ReadRecord(key, L"MarkerGeometry", g)) m.geometry = ClampMarkerGeometry(g);
    MarkerTextSettings t;
    if (ReadRecord(key, L"MarkerText", t)) m.text = ClampMarkerText(t);
    DWORD type = 0, v = 0, size = sizeof v;
    if (RegQueryValueEx(key, L"CaptureAfter", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS &&
        type == REG_DWORD)
        m.captureAfter = v ? 1 : 0;
    RegCloseKey(key);
}

void marker_fini()
{
    MarkerGlobals& m = MG();
    std::lock_guard<std::mutex> lock(m.lock);
    // An empty path means that marker_init has not run or that the settings were already saved.
    // The path is cleared only after the save, so a second call does nothing, while a call that
    // could not open the key can be repeated.
    if (m.key.empty()) return;
    HKEY key = nullptr;
    if (RegCreateKeyEx(m.root, m.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The structures are written byte for byte and ReadRecord checks their size, so their memory
    // layout is also the stored format. Adding a field makes older records fall back to the
    // defaults.
    RegSetValueEx(key, L"MarkerGeometry", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&m.geometry), sizeof m.geometry);
    RegSetValueEx(key, L"MarkerText", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&m.text), sizeof m.text);
    const DWORD v = static_cast<DWORD>(m.captureAfter);
    RegSetValueEx(key, L"CaptureAfter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
    m.key.clear();
}

// The result is a copy made under the lock, so the caller can change it freely; only
// marker_set_markergeo alters the shared settings.
MarkerGeometry marker_get_markergeo()
{
    std::lock_guard<std::mutex> lock(MG().lock);
    return MG().geometry;
}

// Sets the program-wide geometry that marker_fini saves. It does not touch an open session, whose
// own marker is set through strovid_set_markergeo. Null leaves the settings as they are.
void marker_set_markergeo(const MarkerGeometry* geometry)
{
    if (!geometry) return;
    std::lock_guard<std::mutex> lock(MG().lock);
    MG().geometry = ClampMarkerGeometry(*geometry);
}

MarkerTextSettings marker_get_markertxt()
{
    std::lock_guard<std::mutex> lock(MG().lock);
    return MG().text;
}

void marker_set_markertxt(const MarkerTextSettings* settings)
{
    if (!settings) return;
    std::lock_guard<std::mutex> lock(MG().lock);
    MG().text = ClampMarkerText(*settings);
}

int marker_get_captureafter()
{
    std::lock_guard<std::mutex> lock(MG().lock);
    return MG().captureAfter;
}

// This switch decides whether strovid_grabber blends the overlay into a grabbed picture and
// whether strovid_start_capture_astro asks for overlays in a recording.
void marker_set_captureafter(int on)
{
    std::lock_guard<std::mutex> lock(MG().lock);
    MG().captureAfter = on ? 1 : 0;
}

// ---- devices -----------------------------------------------------------------------------------

namespace {
// Copies the text with its terminator into a malloc block, because strovid_free_dsvi releases it
// with free. Gives null when memory runs out.
wchar_t* DupText(const std::wstring& s)
{
    auto* p = static_cast<wchar_t*>(std::malloc((s.size() + 1) * sizeof(wchar_t)));
    if (p) std::wmemcpy(p, s.c_str(), s.size() + 1);
    return p;
}
} // namespace

// Joins the devices of three sources in a fixed order: camera library, V4L2, then network cameras
// if strovid_init enabled them. The pattern reaches only the V4L2 search. Returns null when
// nothing was found; otherwise the caller owns the list and returns it through strovid_free_dsvi.
StrovidDeviceInfo* strovid_enum_device(const wchar_t* pattern)
{
    std::vector<DeviceEntry> all;
    for (auto& e : CameraLibrary::Instance().Enumerate()) all.push_back(std::move(e));
    for (auto& e : EnumerateV4l2(pattern)) all.push_back(std::move(e));
    if (G().networkCameras)
        for (auto& e : ListNetworkCameras()) all.push_back({std::move(e.id), std::move(e.name), STROVID_KIND_NETWORK});
    if (all.empty()) return nullptr;
    // One entry more than needed is allocated and zeroed, and its null id marks the end. Three
    // devices give four entries. The count itself is not returned.
    auto* list = static_cast<StrovidDeviceInfo*>(std::calloc(all.size() + 1, sizeof(StrovidDeviceInfo)));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < all.size(); ++i) {
        list[i].id = DupText(all[i].id);
        list[i].name = DupText(all[i].name);
        list[i].kind = all[i].kind;
    }
    return list;
}

void strovid_free_dsvi(StrovidDeviceInfo* list)
{
    if (!list) return;
    // The walk stops at the first null id, which is the zeroed entry that strovid_enum_device
    // leaves at the end.
    for (StrovidDeviceInfo* p = list; p->id; ++p) {
        std::free(p->id);
        std::free(p->name);
    }
    std::free(list);
}

// ---- sessions ------------------------------------------------------------------------------------

namespace {
// Makes the session known to Live. A handle works in the other calls only while its session is in
// this set.
HSTROVID Register(Session* s)
{
    std::lock_guard<std::mutex> lock(G().lock);
    G().sessions.insert(s);
    return H(s);
}

// The session of a handle that is still open, or null.
Session* Live(HSTROVID h)
{
    if (!h) return nullptr;
    std::lock_guard<std::mutex> lock(G().lock);
    // The pointer is only compared with the set and not read through, so a handle whose session
    // was already deleted gives null instead of touching freed memory.
    Session* s = S(h);
    return G().sessions.count(s) ? s : nullptr;
}
} // namespace

// Checks the request and registers a session, but opens no device: the source is made later, in
// strovid_start. A file kind is refused here because files come in through strovid_file. Without a
// name the path serves as the name.
HSTROVID strovid_device(HWND frame, HWND view, const DeviceRequest* request)
{
    if (!request || !request->path || !*request->path) return nullptr;
    const int kind = request->kind;
    if (kind != STROVID_KIND_CAMERA && kind != STROVID_KIND_NETWORK && kind != STROVID_KIND_DEVICE &&
        kind != STROVID_KIND_BROADCAST && kind != STROVID_KIND_URL)
        return nullptr;
    return Register(new Session(kind, frame, view, request->path, request->name ? request->name : request->path));
}

HSTROVID strovid_file(HWND frame, HWND view, const wchar_t* path)
{
    if (!path || !*path) return nullptr;
    return Register(new Session(STROVID_KIND_FILE, frame, view, path, path));
}

// Makes the source on the first start and keeps it for later ones, so the three flag bytes matter
// only while the session has no source. Only a camera source is given the session itself; the
// others get the path, with the kind or the start flags where needed.
HRESULT strovid_start(HSTROVID h, HWND frame, UINT msgCaptureRequest, BYTE flagA, BYTE flagB, BYTE third)
{
    Session* s = Live(h);
    if (!s) return E_INVALIDARG;
    if (!s->GetSource()) {
        switch (s->Kind()) {
        case STROVID_KIND_FILE:
            s->SetSource(MakeFileSource(s->Path()));
            break;
        case STROVID_KIND_CAMERA:
            s->SetSource(MakeCameraSource(s->Path(), *s));
            break;
        case STROVID_KIND_DEVICE: {
            V4l2StartFlags f;
            // A byte outside its range is replaced by 0 rather than refused. For example, flagA 7
            // gives format 0, and a third of 1 or 17 gives 0 buffers while 4 stays 4.
            f.format = flagA <= 5 ? flagA : 0;
            f.size = flagB <= 3 ? flagB : 0;
            f.buffers = third >= 2 && third <= 16 ? third : 0;
            s->SetSource(MakeV4l2Source(s->Path(), f));
            break;
        }
        default:
            // Of the kinds a session can be created with, network, broadcast and URL end up here.
            // The kind is passed on so that they can be told apart.
            s->SetSource(MakeNetworkSource(s->Kind(), s->Path()));
            break;
        }
    }
    // The functions that make a source may return none. The session then stays open without a
    // source, and another start tries again.
    if (!s->GetSource()) return E_FAIL;
    return s->Start(frame, msgCaptureRequest);
}

// Closes the session and ends the life of its handle; a second call with the same handle does
// nothing. The stacker has to be detached first, while the session is still in the set, because
// strovid_livestack looks the handle up again.
void strovid_stop(HSTROVID h)
{
    Session* s = Live(h);
    if (!s) return;
    strovid_livestack(h, nullptr, nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(G().lock);
        // Taking the handle out before stopping keeps new calls from finding a session that is
        // being torn down.
        G().sessions.erase(s);
    }
    s->Stop();
    ForgetDrawCache(s);
    delete s;
}

void* strovid_get_interface(HSTROVID h, const GUID* iid)
{
    Session* s = Live(h);
    if (!s || !s->GetSource()) return nullptr;
    return s->GetSource()->Interface(iid);
}

void strovid_reset(HSTROVID h)
{
    if (Session* s = Live(h)) s->Reset();
}

int strovid_notify(HSTROVID h)
{
    Session* s = Live(h);
    return s ? s->Notify() : 0;
}

// ---- state -----------------------------------------------------------------------------------------

int strovid_get_state(HSTROVID h)
{
    Session* s = Live(h);
    return s ? s->State() : 0;
}

int strovid_set_state(HSTROVID h, int state)
{
    Session* s = Live(h);
    return s ? s->SetState(state) : 0;
}

int strovid_fpreviewing(HSTROVID h)
{
    Session* s = Live(h);
    // A paused stream still counts as previewing.
    return s && (s->State() == STROVID_STATE_RUNNING || s->State() == STROVID_STATE_PAUSED) ? 1 : 0;
}

int strovid_fcapturing(HSTROVID h)
{
    Session* s = Live(h);
    if (!s) return 0;
    // The lock is held while the recorder pointer is read, as in Figures and strovid_get_property.
    std::lock_guard<std::mutex> lock(s->recorderLock);
    return s->recorder ? 1 : 0;
}

int strovid_fbroadcasting(HSTROVID h)
{
    Session* s = Live(h);
    return s && s->broadcaster ? 1 : 0;
}

int strovid_fsource(HSTROVID h)
{
    Session* s = Live(h);
    int w, hh;
    // Having a source is not enough: it must also be able to tell its video size. The size itself
    // is thrown away here.
    return s && s->GetSource() && s->GetSource()->VideoSize(w, hh) ? 1 : 0;
}

int strovid_has_stillimage(HSTROVID h)
{
    Session* s = Live(h);
    return s && s->GetSource() && s->GetSource()->HasStill() ? 1 : 0;
}

int strovid_has_dfc(HSTROVID h)
{
    Session* s = Live(h);
    return s && s->HasDark() ? 1 : 0;
}

int strovid_is_dfc(HSTROVID h)
{
    Session* s = Live(h);
    return s && s->DfcEnabled() ? 1 : 0;
}

// ---- sizes and capabilities -------------------------------------------------------------------------

bool strovid_video_size(HSTROVID h, int* width, int* height)
{
    Session* s = Live(h);
    int w = 0, hh = 0;
    // On failure the caller's variables are left untouched. On success either pointer may be null
    // if only one dimension is wanted.
    if (!s || !s->GetSource() || !s->GetSource()->VideoSize(w, hh)) return false;
    if (width) *width = w;
    if (height) *height = hh;
    return true;
}

bool strovid_stillimage_size(HSTROVID h, int* width, int* height)
{
    Session* s = Live(h);
    int w = 0, hh = 0;
    if (!s || !s->GetSource() || !s->GetSource()->StillSize(w, hh)) return false;
    if (width) *width = w;
    if (height) *height = hh;
    return true;
}

namespace {
// Copies the source's capabilities into a calloc array and returns their number. The caller frees
// it with strovid_free_capability. An unknown handle, no source, no capabilities or no memory all
// give 0.
int CapabilityList(HSTROVID h, StrovidCapability** list, bool still)
{
    // Cleared before the checks, so that after a result of 0 the caller holds null and may still
    // pass it to the free function.
    if (list) *list = nullptr;
    Session* s = Live(h);
    if (!s || !s->GetSource() || !list) return 0;
    const std::vector<StrovidCapability> caps = s->GetSource()->Capabilities(still);
    if (caps.empty()) return 0;
    *list = static_cast<StrovidCapability*>(std::calloc(caps.size(), sizeof(StrovidCapability)));
    if (!*list) return 0;
    // Copying by bytes requires StrovidCapability to stay a plain structure, without members that
    // need a constructor or own memory.
    std::memcpy(*list, caps.data(), caps.size() * sizeof(StrovidCapability));
    return static_cast<int>(caps.size());
}
} // namespace

int strovid_get_capability(HSTROVID h, StrovidCapability** list) { return CapabilityList(h, list, false); }
int strovid_get_stillimage_capability(HSTROVID h, StrovidCapability** list) { return CapabilityList(h, list, true); }
void strovid_free_capability(StrovidCapability* list) { std::free(list); }

HRESULT strovid_set_esize(HSTROVID h, unsigned value, int still)
{
    Session* s = Live(h);
    if (!s || !s->GetSource()) return E_INVALIDARG;
    return s->GetSource()->SetSize(value, still != 0);
}

HRESULT strovid_put_capture(HSTROVID h, int format)
{
    Session* s = Live(h);
    if (!s || format < 0 || format > 2) return E_INVALIDARG;
    // The format is kept in the session before the source is asked, and it stays even if the
    // source reports an error. strovid_start_capture_astro reads it to decide between raw and
    // processed frames.
    s->captureFormat = format;
    if (!s->GetSource()) return S_OK;
    const HRESULT hr = s->GetSource()->PutCapture(format);
    // A source that has no capture format to switch is not treated as a failure, since the session
    // has already noted the choice.
    return hr == E_NOTIMPL ? S_OK : hr;
}

// ---- drawing -------------------------------------------------------------------------------------------

bool strovid_draw_gdi(HSTROVID h, wxDC& dc, const RECT* rect, int /*frameWidth*/, int /*frameHeight*/)
{
    Session* s = Live(h);
    if (!s || !rect) return false;
    // Before the frame is taken: one delivered after this is announced, so none waits undrawn.
    s->Drawing();
    // A live stacker's picture takes the frame's place while it runs.
    if (FrameRef stacked = s->StackPicture()) return DrawFrame(s, *stacked, nullptr, dc, *rect);
    FrameRef f = s->Latest();
    if (!f) return false;
    // Only a live frame is reported as drawn. When a stacked picture is shown the function has
    // returned before this point, and that picture is drawn without the overlay layer.
    s->Drew(*f);
    auto layer = s->overlay.Layer();
    return DrawFrame(s, *f, layer.get(), dc, *rect);
}

int strovid_draw_buffered(HSTROVID h)
{
    Session* s = Live(h);
    return s && s->overlay.Active() ? 1 : 0;
}

// Returns -1 without a session or frame, otherwise the number of samples written, three for each
// point inside the picture. The caller's array needs room for three times count. With no points or
// no array only the full scale is delivered and the result is 0.
int strovid_get_pixel(HSTROVID h, const POINT* points, int count, unsigned* samples, unsigned* fullScale)
{
    Session* s = Live(h);
    if (!s) return -1;
    FrameRef f = s->Latest();
    if (!f) return -1;
    // Full scale is the largest value a sample can have: 12 significant bits in a 48-bit frame
    // give 4095, and other frames give 255.
    if (fullScale) *fullScale = f->bitCount == 48 ? (1u << f->significantBits) - 1 : 255u;
    if (!points || !samples || count <= 0) return 0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const POINT p = points[i];
        // Points outside the picture are skipped without leaving a gap. Of three points with the
        // middle one outside, the result is 6 and the third point's samples sit at index 3 to 5,
        // so the caller cannot match them by position.
        if (p.x < 0 || p.y < 0 || p.x >= f->width || p.y >= f->height) continue;
        const std::uint8_t* px = f->TopRow(p.y) + static_cast<std::size_t>(p.x) * f->BytesPerPixel();
        for (int c = 0; c < 3; ++c)
            samples[n++] = f->bitCount == 48 ? reinterpret_cast<const std::uint16_t*>(px)[c] : px[c];
    }
    return n;
}

// ---- grabbing ------------------------------------------------------------------------------------------

int strovid_can_grabber(HSTROVID h, int format)
{
    Session* s = Live(h);
    if (!s) return 0;
    FrameRef f = s->Grabbed();
    if (!f) return 0;
    // These answers mirror what GrabInto can produce: raw needs raw data, 48-bit needs a 48-bit
    // frame, and 24-bit works from either because deeper samples are scaled down.
    if (format == STROVID_FORMAT_RAW) return f->rawBits > 0 ? 1 : 0;
    if (format == STROVID_FORMAT_RGB48) return f->bitCount == 48 ? 1 : 0;
    return format == STROVID_FORMAT_RGB24 ? 1 : 0;
}

namespace {

// Writes a BITMAPINFOHEADER and the pixels right after it. All size checks come before the first
// write, so a false result leaves the buffer unchanged. Raw data is copied whole, without margins
// or overlay. For RGB the header describes the full picture, but only the rows and columns inside
// the margins are filled in.
bool GrabInto(const Frame& f, const OverlayLayer* layer, void* buffer, std::size_t size, int format, int left, int top,
              int right, int bottom)
{
    auto* hdr = static_cast<BITMAPINFOHEADER*>(buffer);
    if (format == STROVID_FORMAT_RAW) {
        if (f.rawBits <= 0) return false;
        // Samples above 8 bits take two bytes each: 1920 x 1080 at 12 bits is 4147200 bytes. The
        // header's bit count still says 12.
        const std::size_t bytes = static_cast<std::size_t>(f.width) * f.height * (f.rawBits > 8 ? 2 : 1);
        if (f.raw.size() < bytes || size < sizeof(BITMAPINFOHEADER) + bytes) return false;
        *hdr = BITMAPINFOHEADER{};
        hdr->biSize = sizeof(BITMAPINFOHEADER);
        hdr->biWidth = f.width;
        hdr->biHeight = f.height;
        hdr->biPlanes = 1;
        hdr->biBitCount = static_cast<WORD>(f.rawBits);
        hdr->biSizeImage = static_cast<DWORD>(bytes);
        // A raw frame block is the picture's top row first (its FourCC names those rows).
        hdr->biCompression = f.rawTopDown ? f.rawFourcc : win::LibraryFourCCRowsReversed(f.rawFourcc, f.height);
        // Rows stored bottom first are turned over in the copy: with four rows, output row 0 comes
        // from stored row 3. The FourCC above depends on the height because a Bayer pattern
        // repeats every two rows, so turning over an even number of rows changes which colours
        // come first.
        const std::size_t rowBytes = bytes / static_cast<std::size_t>(f.height);
        auto* out = reinterpret_cast<std::uint8_t*>(hdr + 1);
        for (int y = 0; y < f.height; ++y)
            std::memcpy(out + rowBytes * y, f.raw.data() + rowBytes * (f.rawTopDown ? y : f.height - 1 - y), rowBytes);
        return true;
    }
    const int bits = format == STROVID_FORMAT_RGB48 ? 48 : 24;
    // An 8-bit frame is not widened to 48 bits; the request is refused.
    if (bits == 48 && f.bitCount != 48) return false;
    const std::size_t stride = RowStride(f.width, bits);
    const std::size_t image = stride * static_cast<std::size_t>(f.height);
    if (size < sizeof(BITMAPINFOHEADER) + image) return false;
    *hdr = BITMAPINFOHEADER{};
    hdr->biSize = sizeof(BITMAPINFOHEADER);
    hdr->biWidth = f.width;
    hdr->biHeight = f.height;
    hdr->biPlanes = 1;
    hdr->biBitCount = static_cast<WORD>(bits);
    hdr->biCompression = BI_RGB;
    hdr->biSizeImage = static_cast<DWORD>(image);
    auto* out = reinterpret_cast<std::uint8_t*>(hdr + 1);
    // The rectangle inside the four margins, each counted from its own edge of the picture
    // (top-down): the program grabs a selection as (left, top, width - right, height - bottom).
    // Margins that meet or cross leave the rest of the picture from left and top.
    const int x0 = std::clamp(left, 0, f.width);
    const int y0 = std::clamp(top, 0, f.height);
    // With width 100, left 10 and right 20 give columns 10 to 79. With left 60 and right 50 the
    // edges cross, x1 would be 50, and it is set to 100 instead, giving columns 60 to 99.
    int x1 = f.width - std::clamp(right, 0, f.width);
    int y1 = f.height - std::clamp(bottom, 0, f.height);
    if (x1 <= x0) x1 = f.width;
    if (y1 <= y0) y1 = f.height;
    // The layer is indexed with the frame's coordinates, so one made for another picture size is
    // left out instead of being read out of bounds.
    const bool blend = layer && !layer->empty && layer->width == f.width && layer->height == f.height;
    // Brings deeper samples down to 8 bits: with 12 significant bits the shift is 4, and 4095
    // becomes 255.
    const int shift = f.bitCount == 48 ? std::max(0, f.significantBits - 8) : 0;
    const bool wholeRows = bits == f.bitCount && x0 == 0 && x1 == f.width && stride == f.stride;
    if (wholeRows) {
        // Whole rows of the same layout: one copy of the band of stored rows.
        const std::size_t first = static_cast<std::size_t>(f.height - y1);
        std::memcpy(out + stride * first, f.Row(static_cast<int>(first)), stride * static_cast<std::size_t>(y1 - y0));
        if (!blend) return true;
    }
    // Stored rows in ascending order (the picture's bottom row first).
    for (int y = y1 - 1; y >= y0; --y) {
        const std::uint8_t* src = f.TopRow(y);
        // The output is bottom-up like the positive height in the header, so the picture's row 0
        // goes to the last row of the buffer.
        std::uint8_t* dst = out + stride * static_cast<std::size_t>(f.height - 1 - y);
        if (wholeRows) {
            // copied above; only the blend follows
        } else if (bits == f.bitCount) {
            const std::size_t bpp = static_cast<std::size_t>(bits / 8);
            std::memcpy(dst + x0 * bpp, src + x0 * bpp, (x1 - x0) * bpp);
        } else {
            // Only a 48-bit frame going to 24 bits gets here, since the opposite case was refused
            // above. The limit of 255 catches samples larger than the significant bits allow.
            const auto* s16 = reinterpret_cast<const std::uint16_t*>(src);
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c)
                    dst[x * 3 + c] = static_cast<std::uint8_t>(std::min(255, s16[x * 3 + c] >> shift));
        }
        if (blend) {
            const std::uint8_t* o = layer->rgba.data() + static_cast<std::size_t>(y) * f.width * 4;
            for (int x = x0; x < x1; ++x) {
                // Alpha is the fourth byte of a layer pixel. Fully transparent pixels keep the
                // picture as it is and are skipped.
                const unsigned a = o[x * 4 + 3];
                if (!a) continue;
                for (int c = 0; c < 3; ++c) {
                    if (bits == 24) {
                        std::uint8_t& p = dst[x * 3 + c];
                        // The layer is stored as RGBA and the picture as BGR, hence index 2 - c.
                        // Adding 127 rounds to nearest: a layer value of 200 with alpha 128 over
                        // 100 is (25600 + 12700 + 127) / 255 = 150.
                        p = static_cast<std::uint8_t>((o[x * 4 + 2 - c] * a + p * (255 - a) + 127) / 255);
                    } else {
                        auto* p = reinterpret_cast<std::uint16_t*>(dst) + x * 3 + c;
                        // The layer's 8-bit colour is stretched to the frame's own range first, so
                        // white becomes 4095 in a 12-bit frame. Even with 16 significant bits the
                        // products stay well below the limit of 32-bit unsigned arithmetic.
                        const unsigned full = (1u << f.significantBits) - 1;
                        *p = static_cast<std::uint16_t>((o[x * 4 + 2 - c] * full / 255 * a + *p * (255 - a) + 127) /
                                                        255);
                    }
                }
            }
        }
    }
    return true;
}

} // namespace

// Copies the latest still image or the grabbed live frame into the caller's buffer, whose size
// must include the header. The frame and the layer are held by reference until the copy is done,
// so a newer frame can arrive meanwhile.
bool strovid_grabber(HSTROVID h, void* buffer, std::size_t bufferSize, int format, int still, int left, int top,
                     int right, int bottom)
{
    Session* s = Live(h);
    if (!s || !buffer) return false;
    FrameRef f = still ? s->LatestStill() : s->Grabbed();
    if (!f) return false;
    std::shared_ptr<const OverlayLayer> layer;
    // Raw data gets no overlay, because markers blended into it would no longer be sensor values.
    if (marker_get_captureafter() && format != STROVID_FORMAT_RAW) layer = s->overlay.Layer();
    return GrabInto(*f, layer.get(), buffer, bufferSize, format, left, top, right, bottom);
}

void strovid_announce_every_frame(HSTROVID h, int on)
{
    if (Session* s = Live(h)) s->SetAnnounceEvery(on != 0);
}

int strovid_can_grabber_stillimage(HSTROVID h)
{
    Session* s = Live(h);
    if (!s || !s->GetSource() || s->Kind() != STROVID_KIND_CAMERA) return 0;
    // A new still can be taken only while the camera is running and no earlier request is waiting.
    return s->GetSource()->HasStill() && s->State() == STROVID_STATE_RUNNING && !s->GetSource()->StillPending() ? 1 : 0;
}

bool strovid_grabber_stillimage(HSTROVID h, LPARAM code)
{
    Session* s = Live(h);
    if (!s || !s->GetSource() || !s->GetSource()->HasStill()) return false;
    // The code is stored before the request is made, so a still that arrives at once already finds
    // it.
    s->stillCode = code;
    return s->GetSource()->RequestStill();
}

// ---- recording -----------------------------------------------------------------------------------------

void strovid_put_pixel_ratio(HSTROVID h, int numerator, int denominator)
{
    Session* s = Live(h);
    if (!s) return;
    // Sizes make the fraction (sensor width over video width): kept in lowest terms.
    const int g = numerator > 0 && denominator > 0 ? std::gcd(numerator, denominator) : 1;
    s->pixelRatio = PixelRatio{numerator / g, denominator / g};
}

int strovid_start_capture_astro(HSTROVID h, const wchar_t* path, DWORD seconds, DWORD frames)
{
    Session* s = Live(h);
    if (!s || !path || !*path) return -1;
    std::wstring p = path;
    std::wstring ext = p.size() >= 4 ? p.substr(p.size() - 4) : L"";
    std::transform(ext.begin(), ext.end(), ext.begin(), ::towlower);
    RecordingOptions o;
    o.path = p;
    if (ext == L".ser")
        o.kind = RecordingKind::Ser;
    else if (ext == L".avi")
        o.kind = RecordingKind::Avi;
    else if (ext == L".mp4")
        o.kind = RecordingKind::Mp4;
    else
        return -1;
    // The caller gives seconds and the recorder counts milliseconds: 90 becomes 90000.
    // strovid_dwtimelimit divides by 1000 again.
    o.timeLimitMs = seconds * 1000;
    o.frameLimit = frames;
    o.useRaw = s->captureFormat == STROVID_FORMAT_RAW;
    // The switch is read once here, when the recording is set up.
    o.overlays = marker_get_captureafter() != 0;
    o.instrument = win::ToUtf8(s->Name());
    return s->StartRecording(o) < 0 ? -1 : 0;
}

void strovid_stop_capture(HSTROVID h)
{
    if (Session* s = Live(h)) s->EndRecording(false);
}

namespace {
// Gives the figures of the running recording, or those of the last one when none is running, so
// the calls below keep answering after a recording has ended. The lock keeps the recorder from
// being replaced between the test and its use.
RecordingFigures Figures(Session* s)
{
    std::lock_guard<std::mutex> lock(s->recorderLock);
    return s->recorder ? s->recorder->Figures() : s->lastRecording;
}
} // namespace

DWORD strovid_lcapstarttime(HSTROVID h)
{
    Session* s = Live(h);
    return s ? Figures(s).startTick : 0;
}
DWORD strovid_dwtimelimit(HSTROVID h)
{
    Session* s = Live(h);
    return s ? Figures(s).timeLimitMs / 1000 : 0;
}
DWORD strovid_dwframelimit(HSTROVID h)
{
    Session* s = Live(h);
    return s ? Figures(s).frameLimit : 0;
}
DWORD strovid_dwframecount(HSTROVID h)
{
    Session* s = Live(h);
    return s ? Figures(s).frameCount : 0;
}
DWORD strovid_filesize(HSTROVID h)
{
    Session* s = Live(h);
    // The size is in units of 1024 bytes, rounded down: 1048576 bytes give 1024, and a file below
    // 1024 bytes gives 0.
    return s ? static_cast<DWORD>(Figures(s).bytes / 1024) : 0;
}

const wchar_t* strovid_filepath(HSTROVID h)
{
    // The text lives until the next call on this thread.
    thread_local std::wstring text;
    Session* s = Live(h);
    // The result is never null; without a session or a path it is empty text. A caller that wants
    // to keep it has to copy it.
    text = s ? Figures(s).path : L"";
    return text.c_str();
}

void strovid_get_property(HSTROVID h, wchar_t* frames, wchar_t* rate)
{
    Session* s = Live(h);
    // Each buffer may be null, otherwise it needs room for 32 characters. Both are emptied first,
    // so an unknown handle leaves empty texts.
    if (frames) frames[0] = 0;
    if (rate) rate[0] = 0;
    if (!s) return;
    bool recording = false;
    {
        // The lock is released again before Figures is called, because Figures takes the same
        // non-recursive mutex and would otherwise block forever. If the recording ends in between,
        // Figures simply answers with the last recording.
        std::lock_guard<std::mutex> lock(s->recorderLock);
        recording = s->recorder != nullptr;
    }
    // While a recording runs, what it writes; otherwise what the live stream delivers.
    if (recording) {
        const RecordingFigures f = Figures(s);
        if (frames) std::swprintf(frames, 32, L"%u", static_cast<unsigned>(f.frameCount));
        if (rate) std::swprintf(rate, 32, L"%.2f", f.fps);
        return;
    }
    if (frames) std::swprintf(frames, 32, L"%llu", static_cast<unsigned long long>(s->Delivered()));
    if (rate) std::swprintf(rate, 32, L"%.2f", s->DeliveryRate(win::CurrentClock().NowMs()));
}

void strovid_put_trigger(HSTROVID h, int mode, int state)
{
    if (Session* s = Live(h)) {
        s->triggerMode = mode;
        s->triggerState = state;
    }
}

// ---- playback -------------------------------------------------------------------------------------------

LONGLONG strovid_get_seek(HSTROVID h)
{
    Session* s = Live(h);
    return s && s->GetSource() ? s->GetSource()->Duration() : 0;
}

LONGLONG strovid_get_pos(HSTROVID h)
{
    Session* s = Live(h);
    return s && s->GetSource() ? s->GetSource()->Position() : 0;
}

HRESULT strovid_set_pos(HSTROVID h, LONGLONG position)
{
    Session* s = Live(h);
    if (!s || !s->GetSource()) return E_INVALIDARG;
    return s->GetSource()->Seek(position);
}

// ---- broadcast ---------------------------------------------------------------------------------------------

HRESULT strovid_start_broadcast(HSTROVID h)
{
    Session* s = Live(h);
    if (!s) return E_INVALIDARG;
    // A broadcast already running is left as it is, and the result is a success code other than
    // S_OK.
    if (s->broadcaster) return S_FALSE;
    // The broadcaster is given a pointer to the session's overlay, so it must not outlive the
    // session.
    auto b = std::make_unique<Broadcaster>(&s->overlay);
    const std::wstring bind = ReadSettingText(L"BroadcastAddress", L"127.0.0.1");
    const int port = ReadSettingInt(L"BroadcastPort", 8090, 0, 65535);
    const HRESULT hr = b->Start(win::ToUtf8(bind), port);
    // The broadcaster is still local here, so a failed start destroys it and leaves the session
    // without one. Only a started broadcaster is moved into the session.
    if (hr < 0) return hr;
    {
        std::lock_guard<std::mutex> lock(s->broadcasterLock);
        s->broadcaster = std::move(b);
    }
    // The window is told after the session has the broadcaster and the lock is free, so a handler
    // that asks strovid_fbroadcasting gets 1.
    Post(s->FrameWindow(), G().msgCaptureState, STROVID_BROADCAST_CHANGED, 1);
    return S_OK;
}

void strovid_stop_broadcast(HSTROVID h)
{
    Session* s = Live(h);
    // When EndBroadcast reports that there was nothing to end, no message is posted.
    if (!s || !s->EndBroadcast()) return;
    Post(s->FrameWindow(), G().msgCaptureState, STROVID_BROADCAST_CHANGED, 0);
}

// ---- markers, text, watermark, scale on a session -------------------------------------------------------------

void strovid_set_markergeo(HSTROVID h, const MarkerGeometry* geometry)
{
    Session* s = Live(h);
    if (!s || !geometry) return;
    // Clamped before the overlay is changed, so the settings never hold an unchecked geometry.
    // This affects one session only and is not saved by marker_fini.
    const MarkerGeometry g = ClampMarkerGeometry(*geometry);
    s->overlay.Change([&](OverlaySettings& o) { o.marker = g; });
}

void strovid_set_markertxt(HSTROVID h, const MarkerTextSettings* settings)
{
    Session* s = Live(h);
    if (!s || !settings) return;
    const MarkerTextSettings t = ClampMarkerText(*settings);
    s->overlay.Change([&](OverlaySettings& o) { o.text = t; });
}

int strovid_markergeo_can(HSTROVID h)
{
    Session* s = Live(h);
    return s && s->overlay.Settings().marker.type != 0 && strovid_fpreviewing(h) ? 1 : 0;
}

POINT strovid_markergeo_move(HSTROVID h, int dx, int dy)
{
    Session* s = Live(h);
    if (!s) return POINT{0, 0};
    POINT result{0, 0};
    // The steps add up: a move by (5, 0) and then by (-2, 3) returns (3, 3). A move by (0, 0)
    // reads the current offset.
    s->overlay.Change([&](OverlaySettings& o) {
        o.markerOffset.x += dx;
        o.markerOffset.y += dy;
        result = o.markerOffset;
    });
    return result;
}

// Copies a 24-bit bitmap into a new watermark, so the caller may release the image afterwards. A
// null image removes the watermark, together with its offset and angle.
HRESULT strovid_set_water(HSTROVID h, unsigned transparency, const BITMAPINFOHEADER* image)
{
    Session* s = Live(h);
    if (!s) return E_INVALIDARG;
    if (!image) {
        s->overlay.Change([](OverlaySettings& o) { o.watermark.reset(); });
        return S_OK;
    }
    // Only uncompressed bottom-up bitmaps of 1 to 8192 pixels per side pass. A negative height,
    // which marks a top-down bitmap, is refused because the copy below assumes the bottom row
    // first. The 24-bit format also means the pixels follow the header directly.
    if (image->biSize != sizeof(BITMAPINFOHEADER) || image->biBitCount != 24 || image->biCompression != BI_RGB ||
        image->biWidth <= 0 || image->biHeight <= 0 || image->biWidth > 8192 || image->biHeight > 8192)
        return E_INVALIDARG;
    auto wm = std::make_shared<Watermark>();
    wm->width = image->biWidth;
    wm->height = image->biHeight;
    // Only the low byte counts, and it is capped at 100: 0xFF gives 100 and 0x120 gives 32.
    wm->transparency = std::min<int>(transparency & 0xFF, 100);
    wm->bgr.resize(static_cast<std::size_t>(wm->width) * wm->height * 3);
    const std::size_t stride = RowStride(wm->width, 24);
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(image + 1);
    // Turns the rows over so that the top row comes first, and drops the padding at the row ends.
    // A bitmap row of 5 pixels takes 16 bytes in the source and 15 in the copy.
    for (int y = 0; y < wm->height; ++y)
        std::memcpy(wm->bgr.data() + static_cast<std::size_t>(y) * wm->width * 3,
                    pixels + stride * static_cast<std::size_t>(wm->height - 1 - y),
                    static_cast<std::size_t>(wm->width) * 3);
    s->overlay.Change([&](OverlaySettings& o) {
        // A replacement image stays where the user moved and turned the previous one. The old
        // values are read inside the change, so a move made just before is not lost.
        if (o.watermark) {
            wm->offset = o.watermark->offset;
            wm->angle = o.watermark->angle;
        }
        o.watermark = wm;
    });
    return S_OK;
}

int strovid_water_can(HSTROVID h)
{
    Session* s = Live(h);
    return s && s->overlay.Settings().watermark ? 1 : 0;
}

POINT strovid_water_move(HSTROVID h, int dx, int dy)
{
    Session* s = Live(h);
    POINT result{0, 0};
    if (!s) return result;
    s->overlay.Change([&](OverlaySettings& o) {
        if (!o.watermark) return;
        // A watermark already handed out is not altered in place: a changed copy takes its place,
        // so code still holding the old pointer keeps a consistent object. strovid_water_rotate
        // works the same way. Without a watermark the result is (0, 0).
        auto wm = std::make_shared<Watermark>(*o.watermark);
        wm->offset.x += dx;
        wm->offset.y += dy;
        result = wm->offset;
        o.watermark = wm;
    });
    return result;
}

int strovid_water_rotate(HSTROVID h, int step)
{
    Session* s = Live(h);
    int result = 0;
    if (!s) return 0;
    s->overlay.Change([&](OverlaySettings& o) {
        if (!o.watermark) return;
        auto wm = std::make_shared<Watermark>(*o.watermark);
        // Keeps the angle between 0 and 359999. The remainder of a negative number is negative in
        // C++, so a full turn is added before the second remainder: 1000 with step -2000 gives
        // -1000, then 359000.
        wm->angle = ((wm->angle + step) % 360000 + 360000) % 360000;
        result = wm->angle;
        o.watermark = wm;
    });
    return result;
}

void strovid_set_scale(HSTROVID h, int liveLength, const wchar_t* liveText, int stillLength, const wchar_t* stillText,
                       const wchar_t* magnification)
{
    Session* s = Live(h);
    if (!s) return;
    // All five values are replaced in one change, so lengths and texts of two different calls are
    // not mixed. Negative lengths become 0 and null texts become empty.
    s->overlay.Change([&](OverlaySettings& o) {
        o.liveLength = std::max(0, liveLength);
        o.liveText = liveText ? liveText : L"";
        o.stillLength = std::max(0, stillLength);
        o.stillText = stillText ? stillText : L"";
        o.magnification = magnification ? magnification : L"";
    });
}

void strovid_set_tick(HSTROVID h, int tick)
{
    if (Session* s = Live(h)) s->overlay.Change([&](OverlaySettings& o) { o.tick = std::max(0, tick); });
}

// ---- Strovid's own processing ------------------------------------------------------------------------------

int strovid_get_flip(HSTROVID h)
{
    Session* s = Live(h);
    return s ? s->flipBits : 0;
}

void strovid_put_flip(HSTROVID h, int bits, int mask)
{
    Session* s = Live(h);
    if (!s) return;
    // The calls that change flip, grey and negative all set their field between BeginProcessing
    // and EndProcessing. A new processing setting should follow the same pattern, with no return
    // in between.
    s->BeginProcessing();
    // Only the bits named in mask change, and only the lowest two are kept. With 1 set, bits 2 and
    // mask 2 give 3; from there bits 0 and mask 1 give 2.
    s->flipBits = ((s->flipBits & ~mask) | (bits & mask)) & 3;
    s->EndProcessing();
}

int strovid_get_chrome(HSTROVID h)
{
    Session* s = Live(h);
    return s && s->grey ? 1 : 0;
}

void strovid_put_chrome(HSTROVID h, int grey)
{
    Session* s = Live(h);
    if (!s) return;
    s->BeginProcessing();
    // Only the value 1 turns grey on; other non-zero values turn it off, unlike
    // strovid_put_negative, where any non-zero value counts.
    s->grey = grey == 1;
    s->EndProcessing();
}

int strovid_get_negative(HSTROVID h)
{
    Session* s = Live(h);
    return s && s->negative ? 1 : 0;
}

void strovid_put_negative(HSTROVID h, int on)
{
    Session* s = Live(h);
    if (!s) return;
    s->BeginProcessing();
    s->negative = on != 0;
    s->EndProcessing();
}

// ---- corrections and feeds --------------------------------------------------------------------------------

void strovid_dfc_enable(HSTROVID h, int on)
{
    if (Session* s = Live(h)) s->DfcEnable(on != 0);
}

HRESULT strovid_dfc_capture(HSTROVID h, int frames)
{
    Session* s = Live(h);
    return s ? s->DfcCapture(frames) : E_INVALIDARG;
}

HRESULT strovid_dfc_import(HSTROVID h, const wchar_t* path)
{
    Session* s = Live(h);
    return s && path ? s->DfcImport(path) : E_INVALIDARG;
}

HRESULT strovid_dfc_export(HSTROVID h, const wchar_t* path)
{
    Session* s = Live(h);
    return s && path ? s->DfcExport(path) : E_INVALIDARG;
}

void strovid_set_greycalibration(HSTROVID h, const RECT* rect, HWND window, UINT message)
{
    if (Session* s = Live(h)) s->SetGreyCalibration(rect, window, message);
}

namespace {

// The display function handed to a live stacker: safe to call at any time, even after the
// session is gone (it then does nothing).
struct StackDisplayContext {
    // Held during the whole delivery of a picture, so detaching waits for a delivery in progress.
    // A null session means detached.
    std::mutex lock;
    Session* session = nullptr;
};

// Guards the map below and the list of retired contexts. Being a local static, it is created on
// first use, whichever thread comes first.
std::mutex& DisplayRegistryLock()
{
    static std::mutex lock;
    return lock;
}
std::map<Session*, std::shared_ptr<StackDisplayContext>>& DisplayRegistry()
{
    static std::map<Session*, std::shared_ptr<StackDisplayContext>> registry;
    return registry;
}

void StackDisplayThunk(void* context, int width, int height, int type, const void* pixels)
{
    auto* c = static_cast<StackDisplayContext*>(context);
    // Pictures of a type other than 16 are ignored.
    if (!c || type != 16) return;
    std::lock_guard<std::mutex> lock(c->lock);
    if (c->session) c->session->PutStackPicture(width, height, pixels);
}

} // namespace

int strovid_showing_stack(HSTROVID h)
{
    Session* s = Live(h);
    return s && s->StackPicture() ? 1 : 0;
}

// Attaches a live stacker to a session, or detaches it when frame is null, and hands back the
// function and context through which the stacker returns its pictures. strovid_stop and
// strovid_fini must detach before they delete a session, because the context holds a bare pointer
// to it. The registry lock and a context's lock are not held at the same time here.
void strovid_livestack(HSTROVID h, StrovidStackFrame frame, void* context, StrovidDisplayPair* display)
{
    Session* s = Live(h);
    if (!s) {
        if (display) *display = StrovidDisplayPair{nullptr, nullptr};
        return;
    }
    std::shared_ptr<StackDisplayContext> ctx;
    {
        std::lock_guard<std::mutex> lock(DisplayRegistryLock());
        // Looking up a session that has no entry adds an empty one, which is filled at once.
        // Attaching again without detaching reuses the same context, so display pairs given out
        // earlier keep working.
        auto& slot = DisplayRegistry()[s];
        if (!slot) slot = std::make_shared<StackDisplayContext>();
        ctx = slot;
    }
    if (!frame) {
        // The order matters: the stacker gets no more frames, then its pictures lose their target,
        // and only then is the stack display switched off. Otherwise a late picture could still
        // arrive after the switch.
        s->stack.Set(nullptr, nullptr);
        {
            // Calls already made by the stacker finish first; later ones find no session.
            std::lock_guard<std::mutex> lock(ctx->lock);
            ctx->session = nullptr;
        }
        s->SetStackDisplay(false);
        // The context stays alive (leaked on purpose, one small block per session): a
        // stacker's worker may still hold the display pair.
        std::lock_guard<std::mutex> lock(DisplayRegistryLock());
        static std::vector<std::shared_ptr<StackDisplayContext>> retired;
        retired.push_back(ctx);
        // The next attach for this session creates a new context, so a pair from before the detach
        // stays without effect even if the session is stacked again.
        DisplayRegistry().erase(s);
        if (display) *display = StrovidDisplayPair{StackDisplayThunk, ctx.get()};
        return;
    }
    {
        std::lock_guard<std::mutex> lock(ctx->lock);
        // The session is connected and its display switched on before frames start to flow, so the
        // stacker's first picture is not dropped.
        ctx->session = s;
    }
    s->SetStackDisplay(true);
    s->stack.Set(frame, context);
    if (display) *display = StrovidDisplayPair{StackDisplayThunk, ctx.get()};
}

void strovid_stitchedf(HSTROVID h, StrovidStitchFunc callback, void* context)
{
    Session* s = Live(h);
    if (!s) return;
    // Without a callback the context is cleared too, so no pointer of the caller is kept.
    s->stitch.Set(callback, callback ? context : nullptr);
}

// ---- fbs and nxp device properties (kind 3) ------------------------------------------------------------
//
// A number with a standard V4L2 control reaches that control (exposure in milliseconds is
// converted to and from the control's 100-us units, and auto exposure to and from its menu);
// any other number is kept in the session's store. Bit 31 marks a value set while a slider
// is dragged: it is applied but not stored.

namespace {

constexpr unsigned kDragging = 0x80000000u;

// Exposure is rounded to the nearest millisecond: 156 units give 16 and 154 give 15, while
// anything below 5 gives 0. Every exposure mode except manual counts as auto.
long ControlToValue(std::uint32_t id, long v)
{
    if (id == V4L2_CID_EXPOSURE_ABSOLUTE) return (v + 5) / 10;
    if (id == V4L2_CID_EXPOSURE_AUTO) return v != V4L2_EXPOSURE_MANUAL ? 1 : 0;
    return v;
}

// Exposure does not survive a round trip exactly: a control at 156 reads as 16 and is written back
// as 160. Any non-zero auto value selects aperture priority.
long ValueToControl(std::uint32_t id, long v)
{
    if (id == V4L2_CID_EXPOSURE_ABSOLUTE) return v * 10;
    if (id == V4L2_CID_EXPOSURE_AUTO) return v ? V4L2_EXPOSURE_APERTURE_PRIORITY : V4L2_EXPOSURE_MANUAL;
    return v;
}

// The map function turns a property number into a V4L2 control id, with 0 meaning that there is
// none. Numbers with a control are read from the source and need one; the others come from the
// session's store. The caller's value is written only on success.
HRESULT GetProperty(HSTROVID h, std::uint32_t (*map)(unsigned), unsigned number, long* value)
{
    Session* s = Live(h);
    if (!s || !value) return E_INVALIDARG;
    // The drag mark is removed first, because neither the map function nor the store knows numbers
    // that carry it.
    number &= ~kDragging;
    const std::uint32_t id = map(number);
    if (id) {
        long v = 0;
        const HRESULT hr = s->GetSource() ? s->GetSource()->GetControl(id, &v) : E_FAIL;
        if (hr < 0) return hr;
        *value = ControlToValue(id, v);
        return S_OK;
    }
    auto it = s->propertyStore.find(number);
    // A stored number that was never set is an error, not zero.
    if (it == s->propertyStore.end()) return E_FAIL;
    *value = it->second;
    return S_OK;
}

HRESULT PutProperty(HSTROVID h, std::uint32_t (*map)(unsigned), unsigned number, long value)
{
    Session* s = Live(h);
    if (!s) return E_INVALIDARG;
    const bool dragging = (number & kDragging) != 0;
    number &= ~kDragging;
    const std::uint32_t id = map(number);
    // A number with a control goes to the device whether or not the slider is being dragged, and
    // the device's own result is returned.
    if (id) return s->GetSource() ? s->GetSource()->SetControl(id, ValueToControl(id, value)) : E_FAIL;
    // A dragged value without a control is dropped, yet the call succeeds. The caller has to send
    // the final value without the mark for GetProperty to see it.
    if (!dragging) s->propertyStore[number] = value;
    return S_OK;
}

} // namespace

HRESULT strovid_get_fbs(HSTROVID h, unsigned number, long* value) { return GetProperty(h, FbsControl, number, value); }
HRESULT strovid_put_fbs(HSTROVID h, unsigned number, long value) { return PutProperty(h, FbsControl, number, value); }
HRESULT strovid_get_nxp(HSTROVID h, unsigned number, long* value) { return GetProperty(h, NxpControl, number, value); }
HRESULT strovid_put_nxp(HSTROVID h, unsigned number, long value) { return PutProperty(h, NxpControl, number, value); }

HRESULT strovid_range_nxp(HSTROVID h, unsigned number, long* minimum, long* maximum, long* step, long* defaultValue)
{
    Session* s = Live(h);
    if (!s) return E_INVALIDARG;
    const std::uint32_t id = NxpControl(number & ~kDragging);
    // Only a number with a control has a range, and the source must exist to be asked. Numbers
    // kept in the store report E_NOTIMPL.
    if (!id || !s->GetSource()) return E_NOTIMPL;
    long mn = 0, mx = 0, st = 0, df = 0;
    const HRESULT hr = s->GetSource()->QueryControl(id, &mn, &mx, &st, &df);
    if (hr < 0) return hr;
    if (minimum) *minimum = ControlToValue(id, mn);
    if (maximum) *maximum = ControlToValue(id, mx);
    // The exposure step is divided directly and held to at least 1 millisecond: 1 unit gives 1 and
    // 25 units give 2. The rounding of ControlToValue would turn a small step into 0.
    if (step) *step = id == V4L2_CID_EXPOSURE_ABSOLUTE ? std::max(1L, st / 10) : st;
    if (defaultValue) *defaultValue = ControlToValue(id, df);
    return S_OK;
}
