// Kind 3: V4L2 capture nodes streamed with mmap buffers. Frames are converted to BGR with
// OpenCV and stored with Strovid's processing in one pass; the kernel buffer goes back at once.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp> // flags: the decoder is in the loaded module
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "strovid/DeviceControls.h"
#include "strovid/StrovidInternal.h"
#include "strovid/V4l2.h"
#include "win/OpenCvFiles.h"
#include "win/Utf8.h"

namespace strovid {

// ---- the real device ------------------------------------------------------------------------------

namespace {

// The production V4l2Device: thin calls over one file descriptor, with failures turned into -errno
// so that callers test a return value and need not read errno. Tests replace it through the
// factory below. The destructor closes the descriptor, so dropping the object is enough to release
// the node.
class SystemV4l2Device final : public V4l2Device {
public:
    ~SystemV4l2Device() override { Close(); }
    int Open(const std::string& node) override
    {
        // O_NONBLOCK makes VIDIOC_DQBUF return EAGAIN when no buffer is ready. The capture loop
        // relies on that to get back to its quit flag instead of blocking inside the driver.
        m_fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return m_fd < 0 ? -errno : 0;
    }
    int Ioctl(unsigned long request, void* argument) override
    {
        int rc;
        // A signal can interrupt an ioctl before it has done its work, so EINTR repeats the
        // request and is not reported as a device failure.
        do {
            rc = ::ioctl(m_fd, request, argument);
        } while (rc < 0 && errno == EINTR);
        return rc < 0 ? -errno : 0;
    }
    void* Map(std::size_t length, std::uint32_t offset) override
    {
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, offset);
        // mmap reports failure as MAP_FAILED, which is not a null pointer, so it is translated to
        // the null that the interface promises.
        return p == MAP_FAILED ? nullptr : p;
    }
    void Unmap(void* address, std::size_t length) override { ::munmap(address, length); }
    int Poll(int timeoutMs) override
    {
        pollfd p{m_fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, timeoutMs);
        // An interrupted wait counts as a time-out: the capture loop looks at its quit flag and
        // polls again.
        if (rc < 0) return errno == EINTR ? 0 : -errno;
        // An error or hang-up without readable data is reported as a lost device, which ends the
        // capture loop. When POLLIN is set as well, the positive result stands, so the waiting
        // buffer is still dequeued and a real failure shows up there.
        if (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN)) return -ENODEV;
        return rc;
    }
    void Close() override
    {
        // Resetting m_fd to -1 makes a second Close harmless. Stop closes the device explicitly
        // and the destructor closes again later, by which time the number could belong to another
        // open file.
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

std::mutex& FactoryLock()
{
    static std::mutex lock;
    return lock;
}
// The installed factory, empty until a test sets one. Being a function-local static it is
// constructed on first use. Hold FactoryLock around each access.
V4l2DeviceFactory& Factory()
{
    static V4l2DeviceFactory factory;
    return factory;
}

} // namespace

// Swaps the factory under the lock and hands back the old one, so that a test can restore it
// afterwards. An empty function brings back SystemV4l2Device.
V4l2DeviceFactory SetV4l2DeviceFactory(V4l2DeviceFactory factory)
{
    std::lock_guard<std::mutex> lock(FactoryLock());
    V4l2DeviceFactory old = std::move(Factory());
    Factory() = std::move(factory);
    return old;
}

std::unique_ptr<V4l2Device> NewV4l2Device()
{
    // The factory is copied under the lock and called outside it. FactoryLock is not recursive, so
    // a factory that itself called SetV4l2DeviceFactory would deadlock if the lock were still
    // held.
    V4l2DeviceFactory factory;
    {
        std::lock_guard<std::mutex> lock(FactoryLock());
        factory = Factory();
    }
    if (factory) return factory();
    return std::make_unique<SystemV4l2Device>();
}

// ---- fbs and nxp numbers -----------------------------------------------------------------------------

std::uint32_t FbsControl(unsigned number)
{
    // 0 can mean "no control" because V4L2 control ids are nonzero. Several numbers name on/off or
    // menu controls rather than plain ranges, and the values are not translated here.
    switch (number) {
    case 3:
        return V4L2_CID_HFLIP;
    case 4:
        return V4L2_CID_VFLIP;
    case 6:
        return V4L2_CID_POWER_LINE_FREQUENCY;
    case 7:
        return V4L2_CID_EXPOSURE_AUTO;
    case 8:
        return V4L2_CID_AUTO_WHITE_BALANCE;
    case 12:
        return V4L2_CID_EXPOSURE_ABSOLUTE;
    case 14:
        return V4L2_CID_GAIN;
    case 65:
        return V4L2_CID_SHARPNESS;
    case 66:
        return V4L2_CID_SATURATION;
    case 67:
        return V4L2_CID_HUE;
    case 69:
        return V4L2_CID_RED_BALANCE;
    case 71:
        return V4L2_CID_BLUE_BALANCE;
    default:
        return 0; // 1, 68, 72, 73, 113..116 and any other: the session's store
    }
}

// A separate numbering from FbsControl, and the two must not be mixed: 3 is the horizontal flip
// there and the vertical flip here, where the horizontal one is 2.
std::uint32_t NxpControl(unsigned number)
{
    switch (number) {
    case 2:
        return V4L2_CID_HFLIP;
    case 3:
        return V4L2_CID_VFLIP;
    case 16:
        return V4L2_CID_AUTO_WHITE_BALANCE;
    case 17:
        return V4L2_CID_EXPOSURE_ABSOLUTE;
    case 19:
        return V4L2_CID_EXPOSURE_AUTO;
    default:
        return 0; // 4, 5, 6, 7, 8, 10, 14, 18, 20 and any other: the session's store
    }
}

// ---- the source ------------------------------------------------------------------------------------------

namespace {

// The order matters twice. V4l2StartFlags::format, 1 to 5, indexes this table after subtracting 1,
// so format 2 is YUYV. The automatic choice also walks it to settle ties between formats of equal
// size. BGR24 is supported but absent, so it loses such ties.
constexpr std::uint32_t kPreferred[] = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_NV12,
                                        V4L2_PIX_FMT_RGB24};

// The formats that Convert has a branch for. Adding one here also needs a branch there, and an
// entry in FormatBits if its frames have a fixed size.
bool Supported(std::uint32_t f)
{
    return f == V4L2_PIX_FMT_MJPEG || f == V4L2_PIX_FMT_YUYV || f == V4L2_PIX_FMT_GREY || f == V4L2_PIX_FMT_NV12 ||
           f == V4L2_PIX_FMT_RGB24 || f == V4L2_PIX_FMT_BGR24;
}

// Average bits per pixel; NV12 has 12 because its two chroma bytes are shared by four pixels. 0
// marks a format without a fixed frame size, here MJPEG, and ExpectedBytes passes that 0 on as "no
// size to check".
int FormatBits(std::uint32_t f)
{
    switch (f) {
    case V4L2_PIX_FMT_GREY:
        return 8;
    case V4L2_PIX_FMT_NV12:
        return 12;
    case V4L2_PIX_FMT_YUYV:
        return 16;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
        return 24;
    default:
        return 0;
    }
}

// The smallest complete frame without row padding: 640x480 gives 614400 bytes as YUYV and 460800
// as NV12. The widening to size_t comes before the multiplications, so large frames do not
// overflow int.
std::size_t ExpectedBytes(std::uint32_t f, int w, int h)
{
    const int bits = FormatBits(f);
    return bits ? static_cast<std::size_t>(w) * h * bits / 8 : 0;
}

// One capture device and its streaming thread. Start resolves the id, opens the node, reads the
// capabilities and starts the stream; Run then dequeues buffers and Convert passes pictures to the
// host. The picture format fields change only while no capture thread runs, which is why Convert
// reads them without a lock. Control calls may come while frames flow and are serialised by
// m_controlLock.
class V4l2Source final : public Source {
public:
    V4l2Source(std::wstring id, V4l2StartFlags flags) : m_id(std::move(id)), m_flags(flags) {}
    // Control objects handed out by Interface can outlive this source and hold a bare pointer to
    // it. Clearing the shared flag before the teardown makes their later calls return E_INVALIDARG
    // without using that pointer.
    ~V4l2Source() override
    {
        *m_alive = false;
        Stop();
    }

    HRESULT Start(SourceHost& host) override
    {
        m_host = &host;
        std::string node;
        const HRESULT found = Resolve(node);
        if (found < 0) return found;
        m_device = NewV4l2Device();
        const int rc = m_device->Open(node);
        // These three mean that the node or the device behind it is absent. Other errors keep
        // their errno in the low bits of the result: EACCES, 13, becomes 0x8007000D.
        if (rc == -ENOENT || rc == -ENODEV || rc == -ENXIO) return STROVID_E_NOT_FOUND;
        if (rc < 0) return static_cast<HRESULT>(0x80070000u | static_cast<unsigned>(-rc));
        m_node = node;
        ReadFormats();
        // A node without a supported format and an enumerated size cannot be streamed. Leaving
        // here also guarantees Choose a non-empty list, which it needs because it dereferences its
        // best entry.
        if (m_caps.empty()) {
            m_device->Close();
            return STROVID_E_NOT_VIDEO;
        }
        const StrovidCapability* choice = Choose();
        const HRESULT hr = Stream(choice->fourcc, choice->width, choice->height);
        if (hr < 0) {
            m_device->Close();
            return hr;
        }
        return S_OK;
    }

    // The stream has to end before the device closes: EndStream joins the thread, which still
    // polls the descriptor, and needs the open device to free the buffers.
    void Stop() override
    {
        EndStream();
        if (m_device) m_device->Close();
    }

    // Pausing leaves the stream running. Run keeps dequeuing and requeuing buffers and merely
    // skips Convert, so resuming continues with current pictures and not with old queued ones.
    void Pause(bool pause) override { m_paused = pause; }

    // Reports the size the driver accepted, which may differ from the one requested. It is false
    // until a format has been set.
    bool VideoSize(int& w, int& h) override
    {
        if (m_width <= 0) return false;
        w = m_width;
        h = m_height;
        return true;
    }

    std::vector<StrovidCapability> Capabilities(bool still) override
    {
        if (still) return {};
        return m_caps;
    }

    HRESULT SetSize(unsigned value, bool still) override
    {
        if (still || !m_device) return E_NOTIMPL;
        // The width is in the low 16 bits and the height in the high 16: 0x02D00500 is 1280x720.
        const int w = static_cast<int>(value & 0xFFFF);
        const int h = static_cast<int>(value >> 16);
        // The current pixel format when it offers the size, else any that does.
        const StrovidCapability* pick = nullptr;
        for (const auto& c : m_caps)
            if (c.width == w && c.height == h && (c.fourcc == m_fourcc || !pick)) pick = &c;
        if (!pick) return E_INVALIDARG;
        const std::uint32_t fourcc = pick->fourcc;
        // The old buffers must be gone first, because drivers refuse a new format with EBUSY while
        // buffers are allocated. The host hears of the new size between the two streams, when no
        // capture thread is delivering frames.
        EndStream();
        m_host->Event(STROVID_EVENT_NEW_SIZE, 0, 0);
        return Stream(fourcc, w, h);
    }

    void* Interface(const GUID* iid) override;

    // A control's value through the extended calls where the driver has them (its control
    // framework answers every class there, the camera class's exposure controls among them),
    // else through the single-control calls.
    HRESULT GetControl(std::uint32_t id, long* value) override
    {
        if (!m_device || !value) return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_controlLock);
        v4l2_ext_control one{};
        one.id = id;
        // A failure of the extended call, whatever its reason, still falls through to the
        // single-control call, so E_FAIL means that both routes failed or that the extended one is
        // already switched off.
        if (ExtendedControl(VIDIOC_G_EXT_CTRLS, one)) {
            *value = one.value;
            return S_OK;
        }
        v4l2_control c{id, 0};
        if (m_device->Ioctl(VIDIOC_G_CTRL, &c) != 0) return E_FAIL;
        *value = c.value;
        return S_OK;
    }

    HRESULT SetControl(std::uint32_t id, long value) override
    {
        if (!m_device) return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_controlLock);
        v4l2_ext_control one{};
        one.id = id;
        one.value = static_cast<std::int32_t>(value);
        if (ExtendedControl(VIDIOC_S_EXT_CTRLS, one)) return S_OK;
        v4l2_control c{id, static_cast<std::int32_t>(value)};
        return m_device->Ioctl(VIDIOC_S_CTRL, &c) == 0 ? S_OK : E_FAIL;
    }

    // Sends one control through the extended interface; for a read, the value comes back in the
    // same structure. The caller must hold m_controlLock, since this may clear m_extendedControls.
    bool ExtendedControl(unsigned long request, v4l2_ext_control& one)
    {
        if (!m_extendedControls) return false;
        v4l2_ext_controls all{};
        // The request names the class of the control, which is derived from its id, so controls
        // outside the user class work too.
        all.which = V4L2_CTRL_ID2WHICH(one.id);
        all.count = 1;
        all.controls = &one;
        const int r = m_device->Ioctl(request, &all);
        // No extended calls at all: the single-control calls from now on.
        if (r == -ENOTTY) m_extendedControls = false;
        return r == 0;
    }

    // Null output pointers are skipped. A control that the driver lists but marks as disabled is
    // treated like a missing one, so callers can use success here as a test for its presence.
    HRESULT QueryControl(std::uint32_t id, long* minimum, long* maximum, long* step, long* defaultValue) override
    {
        if (!m_device) return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_controlLock);
        v4l2_queryctrl q{};
        q.id = id;
        if (m_device->Ioctl(VIDIOC_QUERYCTRL, &q) != 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED)) return E_FAIL;
        if (minimum) *minimum = q.minimum;
        if (maximum) *maximum = q.maximum;
        if (step) *step = q.step;
        if (defaultValue) *defaultValue = q.default_value;
        return S_OK;
    }

    std::wstring Describe() override
    {
        // A fourcc keeps its first character in the lowest byte, so the bytes are taken upwards
        // from there and closed with a zero. An MJPEG stream reads like "V4L2 /dev/video0, MJPG
        // 1280x720".
        const char f[5] = {static_cast<char>(m_fourcc & 0xFF), static_cast<char>((m_fourcc >> 8) & 0xFF),
                           static_cast<char>((m_fourcc >> 16) & 0xFF), static_cast<char>(m_fourcc >> 24), 0};
        return L"V4L2 " + win::FromUtf8(m_node) + L", " + win::FromUtf8(f) + L" " + std::to_wstring(m_width) + L"x" +
               std::to_wstring(m_height);
    }

    double Fps() override { return m_fps; }

private:
    // The node of the id: the device with the same bus_info first (renumbered nodes still
    // open), else the node named in the id.
    HRESULT Resolve(std::string& node)
    {
        const std::string id = win::ToUtf8(m_id);
        // A plain node path is accepted as an id and used unchanged, without discovery.
        if (id.rfind("/dev/", 0) == 0) {
            node = id;
            return S_OK;
        }
        // The id is split from the right, at its last two separators. From
        // "usb#vid_1234&pid_5678#bus-1#/dev/video2" the bus_info is "bus-1" and the named node is
        // "/dev/video2".
        const std::size_t last = id.rfind('#');
        if (last == std::string::npos) return STROVID_E_NOT_FOUND;
        const std::size_t mid = id.rfind('#', last - 1);
        if (mid == std::string::npos) return STROVID_E_NOT_FOUND;
        const std::string busInfo = id.substr(mid + 1, last - mid - 1);
        const std::string named = id.substr(last + 1);
        for (const V4l2Node& n : ListV4l2Nodes()) {
            std::unique_ptr<V4l2Device> dev = NewV4l2Device();
            if (dev->Open(n.node) != 0) continue;
            v4l2_capability cap{};
            const bool ok = dev->Ioctl(VIDIOC_QUERYCAP, &cap) == 0;
            dev->Close();
            // The capabilities field describes the whole physical device, device_caps just the
            // opened node. One camera can expose several nodes with the same bus_info, for example
            // one for metadata, so the node's own flags are needed to find the one that captures
            // video.
            const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            if (ok && (caps & V4L2_CAP_VIDEO_CAPTURE) && busInfo == reinterpret_cast<const char*>(cap.bus_info)) {
                node = n.node;
                return S_OK;
            }
        }
        // Nothing on that bus matched. The named node is returned unchecked, and Start reports the
        // failure if it cannot be opened.
        node = named;
        return S_OK;
    }

    // Builds m_caps from the nested enumeration of formats and their sizes. V4L2 signals the end
    // of a list by failing the ioctl, so an error simply ends that level. The index stored with an
    // entry is the driver's format index, which also counts the unsupported formats passed over.
    void ReadFormats()
    {
        m_caps.clear();
        for (std::uint32_t i = 0;; ++i) {
            v4l2_fmtdesc d{};
            d.index = i;
            d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (m_device->Ioctl(VIDIOC_ENUM_FMT, &d) != 0) break;
            if (!Supported(d.pixelformat)) continue;
            for (std::uint32_t j = 0;; ++j) {
                v4l2_frmsizeenum s{};
                s.index = j;
                s.pixel_format = d.pixelformat;
                if (m_device->Ioctl(VIDIOC_ENUM_FRAMESIZES, &s) != 0) break;
                // A stepwise or continuous range arrives as a single entry, so its largest size
                // stands for the range and the enumeration ends there.
                if (s.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
                    AddCap(d.pixelformat, static_cast<int>(s.stepwise.max_width),
                           static_cast<int>(s.stepwise.max_height), static_cast<int>(i));
                    break;
                }
                AddCap(d.pixelformat, static_cast<int>(s.discrete.width), static_cast<int>(s.discrete.height),
                       static_cast<int>(i));
            }
        }
    }

    void AddCap(std::uint32_t fourcc, int w, int h, int index)
    {
        StrovidCapability c{};
        c.fourcc = fourcc;
        c.width = w;
        c.height = h;
        c.bitCount = FormatBits(fourcc);
        c.index = index;
        v4l2_frmivalenum iv{};
        iv.pixel_format = fourcc;
        iv.width = static_cast<std::uint32_t>(w);
        iv.height = static_cast<std::uint32_t>(h);
        // Collects the shortest and longest frame interval in 100 ns units: 1/30 s becomes 333333.
        // The bound of 64 stops a driver that never ends its list. A range instead of discrete
        // intervals leaves both at 0, which also serves as "not set yet" for the minimum.
        for (iv.index = 0; m_device->Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0 && iv.index < 64; ++iv.index) {
            if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE || iv.discrete.denominator == 0) break;
            const std::int64_t t =
                static_cast<std::int64_t>(iv.discrete.numerator) * 10000000 / iv.discrete.denominator;
            if (!c.minInterval || t < c.minInterval) c.minInterval = t;
            if (t > c.maxInterval) c.maxInterval = t;
        }
        m_caps.push_back(c);
    }

    // Picks the start format from m_caps, which must not be empty. A requested pixel format is
    // tried first with the size rule applied inside it; if the device lacks it, the choice falls
    // back to automatic.
    const StrovidCapability* Choose() const
    {
        std::uint32_t want = 0;
        if (m_flags.format >= 1 && m_flags.format <= 5) want = kPreferred[m_flags.format - 1];
        auto area = [](const StrovidCapability& c) { return static_cast<long long>(c.width) * c.height; };
        // True when b should replace a. The comparisons are strict, so among equals the entry
        // listed first stays.
        auto better = [&](const StrovidCapability* a, const StrovidCapability& b) {
            if (!a) return true;
            switch (m_flags.size) {
            case 2:
                return area(b) < area(*a);
            case 3: {
                // Nearness is the sum of the width and height differences. 1920x1080 scores 640 +
                // 360 = 1000 and 640x480 scores 640 + 240 = 880, so the smaller size wins here.
                auto d = [](const StrovidCapability& c) { return std::abs(c.width - 1280) + std::abs(c.height - 720); };
                return d(b) < d(*a);
            }
            default:
                return area(b) > area(*a);
            }
        };
        const StrovidCapability* best = nullptr;
        if (want)
            for (const auto& c : m_caps)
                if (c.fourcc == want && better(best, c)) best = &c;
        if (best) return best;
        // Automatic: the size rule first; among equal sizes the order of kPreferred.
        for (const auto& c : m_caps)
            if (better(best, c)) best = &c;
        // The size is settled by now; this pass just picks the pixel format among entries with
        // exactly that size. If none of them is in the table, the entry found above stands.
        for (std::uint32_t f : kPreferred)
            for (const auto& c : m_caps)
                if (c.fourcc == f && c.width == best->width && c.height == best->height) return &c;
        return best;
    }

    // Sets the format, allocates, maps and queues the buffers, switches streaming on and starts
    // the thread, in that order. No stream may be active on entry. From the first mapping onwards,
    // failures go through Unwind so that no mapping or kernel buffer remains.
    HRESULT Stream(std::uint32_t fourcc, int w, int h)
    {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = static_cast<std::uint32_t>(w);
        fmt.fmt.pix.height = static_cast<std::uint32_t>(h);
        fmt.fmt.pix.pixelformat = fourcc;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        int rc = m_device->Ioctl(VIDIOC_S_FMT, &fmt);
        if (rc == -EBUSY) return static_cast<HRESULT>(0x800700AAu); // busy
        if (rc != 0) return E_FAIL;
        // S_FMT may succeed with a different format or size than requested. The answer is
        // therefore checked again, and the fields below take the driver's values, not the
        // arguments.
        if (!Supported(fmt.fmt.pix.pixelformat)) return STROVID_E_NOT_VIDEO;
        m_fourcc = fmt.fmt.pix.pixelformat;
        m_width = static_cast<int>(fmt.fmt.pix.width);
        m_height = static_cast<int>(fmt.fmt.pix.height);
        m_bytesPerLine = fmt.fmt.pix.bytesperline;

        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The frame rate is the inverse of the time per frame: 1001/30000 s gives about 29.97. If
        // the driver reports none, m_fps keeps its earlier value, 30 at first.
        if (m_device->Ioctl(VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator)
            m_fps = static_cast<double>(parm.parm.capture.timeperframe.denominator) /
                    parm.parm.capture.timeperframe.numerator;

        v4l2_requestbuffers req{};
        req.count = static_cast<std::uint32_t>(m_flags.buffers ? m_flags.buffers : 4);
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        rc = m_device->Ioctl(VIDIOC_REQBUFS, &req);
        if (rc == -EBUSY) return static_cast<HRESULT>(0x800700AAu);
        // The driver may grant a different number of buffers than requested and writes it back to
        // req.count, which the loop below uses.
        if (rc != 0 || req.count == 0) return E_FAIL;
        for (std::uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (m_device->Ioctl(VIDIOC_QUERYBUF, &b) != 0) return Unwind(E_FAIL);
            void* p = m_device->Map(b.length, b.m.offset);
            if (!p) return Unwind(E_OUTOFMEMORY);
            // The mapping is recorded before it is queued, so that Unwind also releases it if
            // queuing fails. Pushing in index order makes the position in m_buffers equal the
            // kernel's buffer index, which Run depends on.
            m_buffers.push_back({p, b.length});
            if (m_device->Ioctl(VIDIOC_QBUF, &b) != 0) return Unwind(E_FAIL);
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        rc = m_device->Ioctl(VIDIOC_STREAMON, &type);
        if (rc != 0) return Unwind(rc == -EBUSY ? static_cast<HRESULT>(0x800700AAu) : E_FAIL);
        // The flag is still true after an earlier EndStream, so it must be cleared before the
        // thread starts or Run would return at once.
        m_quit = false;
        m_thread = std::thread([this] { Run(); });
        return S_OK;
    }

    // Unmaps the buffers, then asks for zero buffers, which frees them in the driver; the mappings
    // go first because a driver may refuse to free mapped memory. It returns the given result so
    // that error paths can use it in their return statement.
    HRESULT Unwind(HRESULT hr)
    {
        for (auto& b : m_buffers) m_device->Unmap(b.first, b.second);
        m_buffers.clear();
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        m_device->Ioctl(VIDIOC_REQBUFS, &req);
        return hr;
    }

    void EndStream()
    {
        // The thread is joined before streaming stops and the memory is unmapped, because Convert
        // reads straight from the mappings. An idle thread notices the flag when its 100 ms poll
        // runs out.
        m_quit = true;
        if (m_thread.joinable()) m_thread.join();
        // An empty list means that no stream was started or that a failed start has already been
        // unwound. Calling this twice is therefore harmless.
        if (!m_device || m_buffers.empty()) return;
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        m_device->Ioctl(VIDIOC_STREAMOFF, &type);
        Unwind(S_OK);
    }

    // The capture thread. Time-outs and passing errors lead back to the quit test; a vanished
    // device is reported once and ends the loop. That event is raised on this very thread, so its
    // handler must not call Stop directly, which would make the thread join itself.
    void Run()
    {
        cv::Mat bgr;
        while (!m_quit) {
            const int ready = m_device->Poll(100);
            if (ready < 0) {
                if (ready == -ENODEV || ready == -EIO) {
                    m_host->Event(STROVID_EVENT_DEVICE_GONE, 0, 0);
                    return;
                }
                continue;
            }
            if (ready == 0) continue;
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            const int rc = m_device->Ioctl(VIDIOC_DQBUF, &b);
            // Poll can announce a buffer that is no longer there when it is dequeued; with the
            // non-blocking descriptor that shows as EAGAIN and means another wait.
            if (rc == -EAGAIN) continue;
            if (rc != 0) {
                if (rc == -ENODEV || rc == -EIO) {
                    m_host->Event(STROVID_EVENT_DEVICE_GONE, 0, 0);
                    return;
                }
                continue;
            }
            if (b.index < m_buffers.size() && !m_paused) Convert(m_buffers[b.index].first, b.bytesused, b.flags, bgr);
            // The kernel buffer goes back at once; a dry pool just skipped this frame.
            m_device->Ioctl(VIDIOC_QBUF, &b);
        }
    }

    // Turns one kernel buffer into a delivered frame. Damaged, short or undecodable data is
    // counted as dropped. It must finish with the data before returning, because Run then gives
    // the buffer back to the driver, which may overwrite it.
    void Convert(const void* data, std::size_t used, std::uint32_t flags, cv::Mat& bgr)
    {
        const int w = m_width, h = m_height;
        const std::size_t expected = ExpectedBytes(m_fourcc, w, h);
        // The driver can flag a buffer as corrupt and still return it. The length test is skipped
        // for MJPEG, whose expected size is 0 because compressed frames vary.
        if ((flags & V4L2_BUF_FLAG_ERROR) || used == 0 || (expected && used < expected)) {
            m_host->CountDropped();
            return;
        }
        // cv::Mat takes a non-const pointer even for input, hence the cast; the picture is just
        // read.
        auto* bytes = static_cast<std::uint8_t*>(const_cast<void*>(data));
        // Uncompressed formats go straight from the kernel buffer into the pool buffer in one
        // pass; MJPEG and NV12 are decoded by OpenCV first.
        if (m_fourcc == V4L2_PIX_FMT_YUYV || m_fourcc == V4L2_PIX_FMT_RGB24 || m_fourcc == V4L2_PIX_FMT_BGR24 ||
            m_fourcc == V4L2_PIX_FMT_GREY) {
            const std::size_t minimum = static_cast<std::size_t>(w) * (FormatBits(m_fourcc) / 8);
            // Rows may be padded, so the driver's line length is used unless it is shorter than a
            // row of pixels, which also covers a driver that reports 0.
            const std::size_t pitch = m_bytesPerLine >= minimum ? m_bytesPerLine : minimum;
            // The last row need not carry its padding. For 640x480 YUYV with a pitch of 1344, the
            // frame needs 1344 * 479 + 1280 = 645056 bytes.
            if (used < pitch * static_cast<std::size_t>(h - 1) + minimum) {
                m_host->CountDropped();
                return;
            }
            FrameRef f = m_host->AcquireFrame(w, h, 24);
            // Without a free frame the picture is skipped before any conversion work, and this
            // path does not call CountDropped itself.
            if (!f) return;
            Processing p = m_host->BeginProcessing();
            switch (m_fourcc) {
            case V4L2_PIX_FMT_YUYV:
                StorePictureYuyv(bytes, w, h, pitch, *f, p);
                break;
            case V4L2_PIX_FMT_RGB24:
                StorePictureRgb(bytes, w, h, pitch, *f, p);
                break;
            case V4L2_PIX_FMT_BGR24:
                StorePicture(bytes, w, h, pitch, 3, *f, p);
                break;
            default:
                StorePicture(bytes, w, h, pitch, 1, *f, p);
                break;
            }
            m_host->EndProcessing();
            m_host->Deliver(std::move(f));
            return;
        }
        const cv::Mat* picture = &bgr;
        // OpenCV reports bad input by throwing, and an exception that left the thread function
        // would terminate the program. Here it costs one frame.
        try {
            if (m_fourcc == V4L2_PIX_FMT_MJPEG) {
                const win::OpenCvFiles* files = win::OpenCvFilesModule();
                if (files)
                    bgr = files->decode(cv::Mat(1, static_cast<int>(used), CV_8UC1, bytes), cv::IMREAD_COLOR, nullptr);
                else
                    bgr.release(); // counted as dropped below
            } else if (m_fourcc == V4L2_PIX_FMT_NV12)
                cv::cvtColor(cv::Mat(h * 3 / 2, w, CV_8UC1, bytes), bgr, cv::COLOR_YUV2BGR_NV12);
            else {
                m_host->CountDropped();
                return;
            }
        } catch (const cv::Exception&) {
            m_host->CountDropped();
            return;
        }
        // A failed decode yields an empty picture rather than an exception, and so does the
        // missing decoder module handled above.
        if (picture->empty() || picture->cols <= 0 || picture->rows <= 0) {
            m_host->CountDropped(); // a corrupt compressed frame
            return;
        }
        // The frame takes its size from the decoded picture, not from m_width and m_height,
        // because a JPEG carries its own dimensions.
        FrameRef f = m_host->AcquireFrame(picture->cols, picture->rows, 24);
        if (!f) return;
        Processing p = m_host->BeginProcessing();
        StorePicture(picture->data, picture->cols, picture->rows, picture->step, picture->channels(), *f, p);
        m_host->EndProcessing();
        m_host->Deliver(std::move(f));
    }

    std::wstring m_id;
    V4l2StartFlags m_flags;
    SourceHost* m_host = nullptr;
    std::unique_ptr<V4l2Device> m_device;
    std::string m_node;
    std::vector<StrovidCapability> m_caps;
    std::uint32_t m_fourcc = 0;
    int m_width = 0;
    int m_height = 0;
    std::uint32_t m_bytesPerLine = 0;
    double m_fps = 30.0;
    // Address and length of the mapped buffers, at the kernel's buffer index. It changes only
    // while the capture thread is not running.
    std::vector<std::pair<void*, std::size_t>> m_buffers;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_paused{false};
    std::mutex m_controlLock;
    // Cleared for good once the driver answers ENOTTY, which saves a pointless ioctl on later
    // control calls.
    bool m_extendedControls = true; // under m_controlLock
    // Shared with the control objects, so the flag itself survives this source and can still be
    // read after it is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// ---- the property interfaces --------------------------------------------------------------------------

// The older and the newer interface of one kind (video processing or camera) over one table of
// properties; the newer interface's operations are the older ones with the number filled in.
#define STROVID_PROPERTY_BY_NUMBER(Name, number)                                                                       \
    HRESULT getRange_##Name(LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue, LONG* capsFlags) override    \
    {                                                                                                                  \
        return GetRange(number, minimum, maximum, step, defaultValue, capsFlags);                                      \
    }                                                                                                                  \
    HRESULT put_##Name(LONG value, LONG flags) override { return Set(number, value, flags); }                          \
    HRESULT get_##Name(LONG* value, LONG* flags) override { return Get(number, value, flags); }

// A reference-counted view of a source's controls, serving either video processing or the camera,
// as fixed at construction. The calls by name and by number end in GetRange, Set and Get, where
// Map turns the property number into V4L2 ids and the source does the device call.
class ControlObject : public IAMVideoProcAmp, public IAMCameraControl, public IVideoProcAmp, public ICameraControl {
public:
    ControlObject(Source* source, std::shared_ptr<bool> alive, bool camera)
        : m_source(source), m_alive(std::move(alive)), m_camera(camera)
    {
    }
    virtual ~ControlObject() = default;

    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        // With several base interfaces, each has its own address inside the object, so the cast
        // must name the exact interface before the pointer becomes void. An interface of the other
        // kind is refused, because its numbers would be looked up in the wrong table.
        if (iid == IID_IAMVideoProcAmp && !m_camera)
            *out = static_cast<IAMVideoProcAmp*>(this);
        else if (iid == IID_IVideoProcAmp && !m_camera)
            *out = static_cast<IVideoProcAmp*>(this);
        else if (iid == IID_IAMCameraControl && m_camera)
            *out = static_cast<IAMCameraControl*>(this);
        else if (iid == IID_ICameraControl && m_camera)
            *out = static_cast<ICameraControl*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG r = --m_refs;
        if (r == 0) delete this;
        return r;
    }

    // Sharpness and Exposure share the number 4. They do not clash because Map looks the number up
    // in the table of the object's own kind.
    STROVID_PROPERTY_BY_NUMBER(Brightness, 0)
    STROVID_PROPERTY_BY_NUMBER(Contrast, 1)
    STROVID_PROPERTY_BY_NUMBER(Hue, 2)
    STROVID_PROPERTY_BY_NUMBER(Saturation, 3)
    STROVID_PROPERTY_BY_NUMBER(Sharpness, 4)
    STROVID_PROPERTY_BY_NUMBER(Gamma, 5)
    STROVID_PROPERTY_BY_NUMBER(WhiteBalance, 7)
    STROVID_PROPERTY_BY_NUMBER(BacklightCompensation, 8)
    STROVID_PROPERTY_BY_NUMBER(Gain, 9)
    STROVID_PROPERTY_BY_NUMBER(PowerlineFrequency, 13)
    STROVID_PROPERTY_BY_NUMBER(Exposure, 4)
    HRESULT put_AutoExposurePriority(LONG value) override { return Set(19, value, STROVID_FLAGS_MANUAL); }
    HRESULT get_AutoExposurePriority(LONG* value) override { return Get(19, value, nullptr); }

    HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                     LONG* capsFlags) override
    {
        std::uint32_t id, autoId;
        if (!Map(property, id, autoId)) return E_INVALIDARG;
        long mn, mx, st, df;
        // A known property that this device does not offer gives E_NOTIMPL, while a number outside
        // the table gives E_INVALIDARG.
        if (m_source->QueryControl(id, &mn, &mx, &st, &df) < 0) return E_NOTIMPL;
        // Exposure is exposed as log2 seconds, so the range is converted and the device's step no
        // longer applies. A range of 3 to 2047 units of 100 us becomes -12 to -2 in steps of 1.
        if (m_camera && property == 4) {
            mn = ToLog2(mn);
            mx = ToLog2(mx);
            df = ToLog2(df);
            st = 1;
        }
        long a0, a1, a2, a3;
        // The automatic mode counts as available only if the device answers for its control too;
        // the four values read here are discarded.
        const bool hasAuto = autoId && m_source->QueryControl(autoId, &a0, &a1, &a2, &a3) >= 0;
        if (minimum) *minimum = static_cast<LONG>(mn);
        if (maximum) *maximum = static_cast<LONG>(mx);
        if (step) *step = static_cast<LONG>(st);
        if (defaultValue) *defaultValue = static_cast<LONG>(df);
        if (capsFlags) *capsFlags = hasAuto ? 3 : 2;
        return S_OK;
    }

    HRESULT Set(LONG property, LONG value, LONG flags) override
    {
        std::uint32_t id, autoId;
        if (!Live() || !Map(property, id, autoId)) return E_INVALIDARG;
        // The mode is switched before the value is written, since drivers commonly refuse a manual
        // value while the automatic mode is on. Turning the automatic mode on ends the call and
        // ignores the value. Properties without such a control ignore the flags.
        if (autoId) {
            const bool on = (flags & STROVID_FLAGS_AUTO) != 0;
            long av = on ? 1 : 0;
            // The exposure mode is a menu and not a switch: V4L2 gives manual the value 1 and
            // aperture priority the value 3, so the plain 0 or 1 used for white balance would
            // select the wrong mode.
            if (autoId == V4L2_CID_EXPOSURE_AUTO) av = on ? V4L2_EXPOSURE_APERTURE_PRIORITY : V4L2_EXPOSURE_MANUAL;
            m_source->SetControl(autoId, av);
            if (on) return S_OK;
        }
        long v = value;
        if (m_camera && property == 4) v = FromLog2(value);
        return m_source->SetControl(id, v);
    }

    HRESULT Get(LONG property, LONG* value, LONG* flags) override
    {
        std::uint32_t id, autoId;
        if (!Live() || !Map(property, id, autoId)) return E_INVALIDARG;
        long v = 0;
        if (m_source->GetControl(id, &v) < 0) return E_FAIL;
        if (m_camera && property == 4) v = ToLog2(v);
        if (value) *value = static_cast<LONG>(v);
        LONG f = STROVID_FLAGS_MANUAL;
        long a = 0;
        if (autoId && m_source->GetControl(autoId, &a) >= 0) {
            // The menu entries other than manual are reported as automatic. If the mode cannot be
            // read, the answer stays manual and the call still succeeds.
            const bool on = autoId == V4L2_CID_EXPOSURE_AUTO ? a != V4L2_EXPOSURE_MANUAL : a != 0;
            if (on) f = STROVID_FLAGS_AUTO;
        }
        if (flags) *flags = f;
        return S_OK;
    }

private:
    bool Live() const { return *m_alive; }
    // Looks up the control for a property and, where there is one, the control that switches its
    // automatic mode. autoId is 0 when there is none; id is set only when the result is true. The
    // alive test here is what covers GetRange, which does not call Live itself.
    bool Map(LONG property, std::uint32_t& id, std::uint32_t& autoId) const
    {
        autoId = 0;
        if (!*m_alive) return false;
        if (m_camera) {
            switch (property) {
            case 4:
                id = V4L2_CID_EXPOSURE_ABSOLUTE;
                autoId = V4L2_CID_EXPOSURE_AUTO;
                return true;
            case 19:
                id = V4L2_CID_EXPOSURE_AUTO_PRIORITY;
                return true;
            default:
                return false;
            }
        }
        switch (property) {
        case 0:
            id = V4L2_CID_BRIGHTNESS;
            return true;
        case 1:
            id = V4L2_CID_CONTRAST;
            return true;
        case 2:
            id = V4L2_CID_HUE;
            autoId = 0;
            return true;
        case 3:
            id = V4L2_CID_SATURATION;
            return true;
        case 4:
            id = V4L2_CID_SHARPNESS;
            return true;
        case 5:
            id = V4L2_CID_GAMMA;
            return true;
        case 7:
            id = V4L2_CID_WHITE_BALANCE_TEMPERATURE;
            autoId = V4L2_CID_AUTO_WHITE_BALANCE;
            return true;
        case 8:
            id = V4L2_CID_BACKLIGHT_COMPENSATION;
            return true;
        case 9:
            id = V4L2_CID_GAIN;
            return true;
        case 13:
            id = V4L2_CID_POWER_LINE_FREQUENCY;
            return true;
        default:
            return false;
        }
    }
    // Exposure in 100-us units to and from log2 seconds.
    static long ToLog2(long units) { return units <= 0 ? -14 : std::lround(std::log2(units * 1e-4)); }
    // -6 gives 0.015625 s, or 156 units. Rounding makes the round trip inexact for values between
    // powers of two, and the lower bound of 1 keeps very short exposures from becoming 0.
    static long FromLog2(long l2) { return std::max(1L, std::lround(std::exp2(static_cast<double>(l2)) * 1e4)); }

    // Not owned, and valid only while *m_alive is true, so test the flag before using it.
    Source* m_source;
    std::shared_ptr<bool> m_alive;
    bool m_camera;
    // Starts at 1 for the caller of Interface, who therefore releases the object without a prior
    // AddRef.
    std::atomic<ULONG> m_refs{1};
};

// Creates a new object for each request, owned by the caller through its first reference. The
// result is a void pointer to the exact interface asked for and must be cast back to that same
// type. An unknown id gives null.
void* V4l2Source::Interface(const GUID* iid)
{
    if (!iid) return nullptr;
    if (*iid == IID_IAMVideoProcAmp) return static_cast<IAMVideoProcAmp*>(new ControlObject(this, m_alive, false));
    if (*iid == IID_IVideoProcAmp) return static_cast<IVideoProcAmp*>(new ControlObject(this, m_alive, false));
    if (*iid == IID_IAMCameraControl) return static_cast<IAMCameraControl*>(new ControlObject(this, m_alive, true));
    if (*iid == IID_ICameraControl) return static_cast<ICameraControl*>(new ControlObject(this, m_alive, true));
    return nullptr;
}

#undef STROVID_PROPERTY_BY_NUMBER

} // namespace

// Nothing is opened here. The id is resolved and the device opened in Start, so a bad id shows up
// there and not as a null result.
std::unique_ptr<Source> MakeV4l2Source(const std::wstring& id, V4l2StartFlags flags)
{
    return std::make_unique<V4l2Source>(id, flags);
}

} // namespace strovid
