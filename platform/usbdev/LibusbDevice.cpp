/*
 * Lists, opens and drives real USB devices through libusb and answers in Win32 error codes.
 * Listing and opening both take a shared context whose thread handles libusb events. An open
 * device keeps that context alive and runs its asynchronous reads in fixed slots: SubmitRead
 * starts one, Callback stores the outcome and signals the caller's event, and ReadResult hands the
 * outcome out. Once a call, a read or the hot-plug notice finds the device gone, a flag that is
 * not cleared again makes later requests fail at once.
 */
#include "usbdev/LibusbDevice.h"

#include <libusb.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "usbdev/VendorIds.h"
#include "win/Events.h"

namespace usbdev {

std::uint32_t Win32FromLibusbError(int e)
{
    switch (e) {
    case LIBUSB_SUCCESS:
        return kOk;
    case LIBUSB_ERROR_TIMEOUT:
        return kErrTimeout;
    case LIBUSB_ERROR_NO_DEVICE:
        return kErrDeviceGone;
    case LIBUSB_ERROR_INTERRUPTED:
        return kErrAborted;
    default: // stall (PIPE), overflow, I/O and the rest take the retry path
        return kErrIoDevice;
    }
}

std::uint32_t Win32FromTransferStatus(int status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return kOk;
    case LIBUSB_TRANSFER_CANCELLED:
        return kErrAborted;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return kErrDeviceGone;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return kErrTimeout;
    default: // STALL, OVERFLOW, ERROR
        return kErrIoDevice;
    }
}

// While opening, a device that is missing or has just left counts as not found rather than gone.
// Access and busy keep their own codes here, whereas Win32FromLibusbError folds both into
// kErrIoDevice.
std::uint32_t Win32FromLibusbOpenError(int e)
{
    switch (e) {
    case LIBUSB_ERROR_ACCESS:
        return kErrAccess;
    case LIBUSB_ERROR_BUSY:
        return kErrBusy;
    case LIBUSB_ERROR_NOT_FOUND:
    case LIBUSB_ERROR_NO_DEVICE:
        return kErrNotFound;
    default:
        return Win32FromLibusbError(e);
    }
}

namespace {

constexpr unsigned kControlTimeoutMs = 3000;

// The libusb context with its event thread, shared by its users: an enumeration while it
// lists, a device while it is open. When the last user lets go, the thread is stopped and
// joined and the context ends, so nothing of it runs once the library is unloaded.
class LibusbContext {
public:
    // The registry lock is held while a context is built, so two threads asking at once share one.
    // The registry keeps only a weak_ptr and so does not prolong the context's life. Returns null
    // when libusb cannot start.
    static std::shared_ptr<LibusbContext> Acquire()
    {
        Registry& r = Users();
        std::lock_guard<std::mutex> g(r.lock);
        if (auto c = r.current.lock()) return c;
        auto c = std::shared_ptr<LibusbContext>(new LibusbContext);
        if (!c->ok_) return nullptr;
        r.current = c;
        return c;
    }
    libusb_context* ctx() const { return ctx_; }

    ~LibusbContext()
    {
        if (!ok_) return;
        // The event thread must be out of libusb before the callback is deregistered and the
        // context is freed under it.
        StopEvents();
        if (hotplugOn_) libusb_hotplug_deregister_callback(ctx_, hotplug_);
        libusb_exit(ctx_);
    }
    LibusbContext(const LibusbContext&) = delete;
    LibusbContext& operator=(const LibusbContext&) = delete;

private:
    LibusbContext()
    {
        ok_ = libusb_init(&ctx_) == 0;
        if (!ok_) return;
        // Where the platform tells of devices leaving, an open camera learns it at once;
        // elsewhere its next transfer fails with "no device".
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
            hotplugOn_ =
                libusb_hotplug_register_callback(ctx_, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0, LIBUSB_HOTPLUG_MATCH_ANY,
                                                 LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &DeviceLeft,
                                                 nullptr, &hotplug_) == LIBUSB_SUCCESS;
        // Asynchronous reads complete and hot-plug notices arrive only while some thread handles
        // events. This thread makes sure of that, though a thread inside a synchronous transfer
        // may run the callbacks as well.
        thread_ = std::thread([this] {
            while (!stop_) {
                timeval tv{0, 100000};
                libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
            }
        });
    }
    void StopEvents()
    {
        stop_ = true;
        // libusb_handle_events_timeout_completed returns within its 100-ms time-out.
        if (thread_.joinable()) thread_.join();
    }
    // At unload a device a program left open still holds the context: its event thread
    // must not outlive the library's code.
    struct Registry {
        std::mutex lock;
        std::weak_ptr<LibusbContext> current;
        ~Registry()
        {
            // Only the thread ends here; the context itself stays until its last user lets go. The
            // later StopEvents of the destructor then finds nothing to join.
            if (auto c = current.lock()) c->StopEvents();
        }
    };
    static Registry& Users()
    {
        static Registry r;
        return r;
    }

    static int LIBUSB_CALL DeviceLeft(libusb_context*, libusb_device* device, libusb_hotplug_event, void*);

    libusb_context* ctx_ = nullptr;
    bool ok_ = false;
    bool hotplugOn_ = false;
    libusb_hotplug_callback_handle hotplug_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string BusPortsOf(libusb_device* dev)
{
    std::uint8_t ports[8];
    // Bus 1 with ports 2 and 4 gives "1-2.4". With no port numbers, or a negative count after an
    // error, the loop adds nothing and "1-" remains.
    int n = libusb_get_port_numbers(dev, ports, 8);
    std::string s = std::to_string(libusb_get_bus_number(dev)) + "-";
    for (int i = 0; i < n; ++i) {
        if (i) s += ".";
        s += std::to_string(ports[i]);
    }
    return s;
}

class LibusbDevice;

// The devices open in this process, for the hot-plug notification to find the one that left.
struct OpenDevices {
    // Also held while a device in the list is being marked gone, so that device cannot be
    // destroyed in the middle of it.
    std::mutex lock;
    std::vector<LibusbDevice*> devices;
};
OpenDevices& OpenDeviceList()
{
    static OpenDevices list;
    return list;
}

class LibusbDevice final : public Device {
public:
    // Takes over `h`, on which interface 0 is already claimed; the destructor releases and closes
    // it.
    LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device_handle* h)
        : context_(std::move(context)), handle_(h)
    {
        for (auto& s : slots_) s.owner = this;
        OpenDevices& open = OpenDeviceList();
        std::lock_guard<std::mutex> g(open.lock);
        open.devices.push_back(this);
    }
    ~LibusbDevice() override
    {
        {
            // Leaving the list comes first: from here on DeviceLeft can no longer reach this
            // object while it is taken apart.
            OpenDevices& open = OpenDeviceList();
            std::lock_guard<std::mutex> g(open.lock);
            std::erase(open.devices, this);
        }
        AbortPipe(0);
        // Wait for cancelled transfers to come back before their memory goes.
        for (auto& s : slots_) {
            if (s.transfer) {
                // The events belong to the caller and must stay valid until the device is
                // destroyed. Cancelling only asks for the end of a read; the event tells that
                // Callback has run.
                if (s.done) WaitForSingleObject(s.done, 2000);
                libusb_free_transfer(s.transfer);
            }
        }
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
    }

    std::uint32_t Control(bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
                          std::uint16_t length, std::uint32_t* transferred) override
    {
        if (transferred) *transferred = 0;
        if (gone_) return kErrDeviceGone;
        // 0x40 vendor request to the device, 0x80 for device to host.
        std::uint8_t type = static_cast<std::uint8_t>(0x40 | (in ? 0x80 : 0x00));
        int r = libusb_control_transfer(handle_, type, request, value, index, static_cast<unsigned char*>(data), length,
                                        kControlTimeoutMs);
        if (r < 0) return Fail(Win32FromLibusbError(r));
        // Fewer bytes than asked for still count as success, so the caller has to compare
        // `transferred` with `length`.
        if (transferred) *transferred = static_cast<std::uint32_t>(r);
        return kOk;
    }

    // The slot must have no read in flight, and `buffer` must stay valid until `done` is
    // signalled, because libusb writes straight into it.
    std::uint32_t SubmitRead(unsigned slot, std::uint8_t endpoint, void* buffer, std::uint32_t length,
                             std::uint32_t timeoutMs, HANDLE done) override
    {
        // 87 is ERROR_INVALID_PARAMETER; the 8 below is ERROR_NOT_ENOUGH_MEMORY.
        if (slot >= kMaxReadSlots) return 87;
        if (gone_) return kErrDeviceGone;
        Slot& s = slots_[slot];
        if (!s.transfer) s.transfer = libusb_alloc_transfer(0);
        if (!s.transfer) return 8;
        s.done = done;
        // The slot is set up and the event reset before the submit, since Callback may run on
        // another thread before libusb_submit_transfer returns. Done afterwards, these lines would
        // wipe out a finished read and leave its waiter hanging.
        s.pending = true;
        s.error = kOk;
        s.transferred = 0;
        ResetEvent(done);
        // Bit 7 makes the address an IN endpoint, so 0x02 and 0x82 both read from 0x82. libusb
        // takes a time-out of 0 as none, hence the mapping of INFINITE.
        libusb_fill_bulk_transfer(s.transfer, handle_, static_cast<unsigned char>(endpoint | 0x80),
                                  static_cast<unsigned char*>(buffer), static_cast<int>(length), &Callback, &s,
                                  timeoutMs == INFINITE ? 0 : timeoutMs);
        int r = libusb_submit_transfer(s.transfer);
        if (r < 0) {
            s.pending = false;
            return Fail(Win32FromLibusbError(r));
        }
        return kOk;
    }

    std::uint32_t ReadResult(unsigned slot, std::uint32_t* transferred) override
    {
        if (slot >= kMaxReadSlots) return 87;
        Slot& s = slots_[slot];
        // `pending` is checked before the other fields: Callback clears it last, so once it is
        // false the error and the count are complete.
        if (s.pending) return kErrPending;
        if (transferred) *transferred = s.transferred;
        return s.error;
    }

    std::uint32_t AbortPipe(std::uint8_t) override
    {
        // The endpoint is not looked at: the reads of all slots are cancelled. The call does not
        // wait, and each outcome arrives later through Callback.
        for (auto& s : slots_)
            if (s.pending && s.transfer) libusb_cancel_transfer(s.transfer);
        return gone_ ? kErrDeviceGone : kOk;
    }
    std::uint32_t ResetPipe(std::uint8_t endpoint) override
    {
        if (gone_) return kErrDeviceGone;
        int r = libusb_clear_halt(handle_, static_cast<unsigned char>(endpoint | 0x80));
        return r < 0 ? Fail(Win32FromLibusbError(r)) : kOk;
    }
    std::uint32_t ResetPort() override
    {
        if (gone_) return kErrDeviceGone;
        int r = libusb_reset_device(handle_);
        if (r < 0) return Fail(Win32FromLibusbError(r));
        // The reset can drop the claim on interface 0, which transfers on its endpoints need.
        libusb_claim_interface(handle_, 0); // re-claim after the reset
        return kOk;
    }
    std::uint32_t SetAltSetting(std::uint8_t iface, std::uint8_t alt) override
    {
        if (gone_) return kErrDeviceGone;
        int r = libusb_set_interface_alt_setting(handle_, iface, alt);
        return r < 0 ? Fail(Win32FromLibusbError(r)) : kOk;
    }
    std::uint32_t GetDeviceDescriptor(std::uint8_t d[18]) override
    {
        if (gone_) return kErrDeviceGone;
        int r = libusb_get_descriptor(handle_, LIBUSB_DT_DEVICE, 0, d, 18);
        // A descriptor cut short, say 8 bytes of 18, is an error even though libusb reports no
        // failure.
        return r < 0 ? Fail(Win32FromLibusbError(r)) : (r == 18 ? kOk : kErrIoDevice);
    }
    std::uint32_t BulkTransfer(std::uint8_t pipe, void* data, std::uint32_t length, std::uint32_t* transferred,
                               std::uint32_t timeoutMs) override
    {
        if (transferred) *transferred = 0;
        if (gone_) return kErrDeviceGone;
        int n = 0;
        int r = libusb_bulk_transfer(handle_, pipe, static_cast<unsigned char*>(data), static_cast<int>(length), &n,
                                     timeoutMs == INFINITE ? 0 : timeoutMs);
        // Set on failure too, because a transfer that times out may already have moved part of its
        // data.
        if (transferred) *transferred = static_cast<std::uint32_t>(n);
        return r < 0 ? Fail(Win32FromLibusbError(r)) : kOk;
    }
    bool Gone() const override { return gone_; }

    libusb_device* UsbDevice() const { return libusb_get_device(handle_); }
    // The device has left: every later call fails with "device gone", and the reads in flight
    // end now with that error instead of waiting for their time-out.
    void MarkGone()
    {
        // The flag goes up before the cancels, because Callback looks at it: in the other order a
        // cancelled read could still report kErrAborted.
        gone_ = true;
        for (auto& s : slots_)
            if (s.pending && s.transfer) libusb_cancel_transfer(s.transfer);
    }

private:
    struct Slot {
        LibusbDevice* owner = nullptr;
        libusb_transfer* transfer = nullptr;
        HANDLE done = nullptr;
        std::atomic<bool> pending{false};
        std::uint32_t error = kOk;
        std::uint32_t transferred = 0;
    };
    static void LIBUSB_CALL Callback(libusb_transfer* t)
    {
        auto* s = static_cast<Slot*>(t->user_data);
        s->transferred = static_cast<std::uint32_t>(t->actual_length);
        // Once the device is gone, whatever status the transfer ended with is replaced. A
        // cancelled read thus gives 31 after a loss but 995 after AbortPipe.
        s->error = s->owner->gone_ ? kErrDeviceGone : Win32FromTransferStatus(t->status);
        if (s->error == kErrDeviceGone) s->owner->gone_ = true;
        // The results come first, then `pending`, then the event. If the event were signalled
        // earlier, a woken waiter could still get kErrPending from ReadResult.
        s->pending = false;
        SetEvent(s->done);
    }
    std::uint32_t Fail(std::uint32_t e)
    {
        if (e == kErrDeviceGone) gone_ = true;
        return e;
    }

    // Declared first: the context outlives the handle and the transfers.
    std::shared_ptr<LibusbContext> context_;
    libusb_device_handle* handle_;
    std::atomic<bool> gone_{false};
    Slot slots_[kMaxReadSlots];
};

int LIBUSB_CALL LibusbContext::DeviceLeft(libusb_context*, libusb_device* device, libusb_hotplug_event, void*)
{
    OpenDevices& open = OpenDeviceList();
    std::lock_guard<std::mutex> g(open.lock);
    // The open handle holds a reference to its libusb_device, so the pointer stays valid and
    // comparing it is enough. Callback does not take the list lock, so cancelling under it cannot
    // block on a completing read.
    for (LibusbDevice* d : open.devices)
        if (d->UsbDevice() == device) d->MarkGone();
    return 0; // stay registered
}

} // namespace

std::vector<LibusbDeviceInfo> ListLibusbDevices()
{
    std::vector<LibusbDeviceInfo> out;
    // With no other user, this starts a context for the listing alone and ends it on return, after
    // the device list has been freed.
    const std::shared_ptr<LibusbContext> c = LibusbContext::Acquire();
    if (!c) return out;
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(c->ctx(), &list);
    // On failure `n` is negative: the loop is skipped and the result is empty, just as with no
    // devices.
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
        if (!IsMakerVendorId(d.idVendor)) continue;
        out.push_back({d.idVendor, d.idProduct, BusPortsOf(list[i])});
    }
    if (list) libusb_free_device_list(list, 1);
    return out;
}

std::unique_ptr<Device> OpenLibusbDevice(const std::string& busPorts, std::uint32_t* error)
{
    if (error) *error = kErrNotFound;
    std::shared_ptr<LibusbContext> c = LibusbContext::Acquire();
    if (!c) return nullptr;
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(c->ctx(), &list);
    std::unique_ptr<Device> result;
    for (ssize_t i = 0; i < n; ++i) {
        if (BusPortsOf(list[i]) != busPorts) continue;
        libusb_device_handle* h = nullptr;
        int r = libusb_open(list[i], &h);
        if (r == 0) {
            // Has to precede the claim, which then detaches a kernel driver bound to the
            // interface. Its result is ignored, as some platforms do not support it.
            libusb_set_auto_detach_kernel_driver(h, 1);
            r = libusb_claim_interface(h, 0);
            if (r != 0) {
                libusb_close(h);
                h = nullptr;
            }
        }
        if (error) *error = r == 0 ? kOk : Win32FromLibusbOpenError(r);
        // The device gets its own share of the context, which therefore outlives this function.
        // The handle keeps its own reference, so freeing the list below does not touch the open
        // device.
        if (h) result = std::make_unique<LibusbDevice>(c, h);
        break;
    }
    if (list) libusb_free_device_list(list, 1);
    return result;
}

} // namespace usbdev
