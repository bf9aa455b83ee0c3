/*
 * Plays a V4L2 capture device from the state of a ScriptedCamera, answering with 0 or a negative
 * errno as a driver wrapper would. Setting the format fixes the picture size, requesting buffers
 * allocates from it, querying one yields an offset that Map turns into a pointer, and Poll and
 * DQBUF hand out filled entries. Every device call holds the camera's lock, because the state is
 * shared with whoever scripts it. ScopedScriptedV4l2 puts such devices in place of the current
 * factory and lister for its lifetime.
 */
#include "strovid/testing/ScriptedV4l2.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace strovid_test {

int ScriptedDevice::Open(const std::string& node)
{
    std::lock_guard<std::mutex> g(m_c.lock);
    // The scripted error is a positive errno and wins over the node lookup. Failed opens are not
    // counted.
    if (m_c.openError) return -m_c.openError;
    auto it = m_c.nodes.find(node);
    if (it == m_c.nodes.end()) return -ENOENT;
    m_node = node;
    ++m_c.opens;
    return 0;
}
int ScriptedDevice::Ioctl(unsigned long request, void* arg)
{
    std::lock_guard<std::mutex> g(m_c.lock);
    // Checked ahead of the request, so once the camera is gone each ioctl fails alike, STREAMOFF
    // included.
    if (m_c.gone) return -ENODEV;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        const auto& n = m_c.nodes[m_node];
        std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", n.card.c_str());
        std::snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "%s", n.busInfo.c_str());
        // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in.
        cap->capabilities = n.caps | V4L2_CAP_DEVICE_CAPS;
        cap->device_caps = n.caps;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        // EINVAL past the last index is how a V4L2 enumeration ends; callers count up from 0 until
        // they meet it.
        if (d->index >= m_c.formats.size()) return -EINVAL;
        d->pixelformat = m_c.formats[d->index].first;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        for (auto& f : m_c.formats)
            if (f.first == s->pixel_format) {
                if (s->index >= f.second.size()) return -EINVAL;
                s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                s->discrete.width = static_cast<std::uint32_t>(f.second[s->index].first);
                s->discrete.height = static_cast<std::uint32_t>(f.second[s->index].second);
                return 0;
            }
        return -EINVAL;
    }
    case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        // The format is taken as asked, without a look at the scripted list. The size kept here
        // decides how large the next requested buffers are.
        m_c.fourcc = f->fmt.pix.pixelformat;
        m_c.width = static_cast<int>(f->fmt.pix.width);
        m_c.height = static_cast<int>(f->fmt.pix.height);
        f->fmt.pix.bytesperline = 0;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        if (m_c.reqbufsError) return -m_c.reqbufsError;
        // Three bytes a pixel plus 4096 spare: 640 x 480 gives 921600 + 4096 = 925696 bytes.
        // Pointers from an earlier Map must not be used after this.
        m_c.buffers.assign(r->count,
                           std::vector<std::uint8_t>(static_cast<std::size_t>(m_c.width) * m_c.height * 3 + 4096));
        m_c.queued.clear();
        m_c.filled.clear();
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= m_c.buffers.size()) return -EINVAL;
        b->length = static_cast<std::uint32_t>(m_c.buffers[b->index].size());
        // The offset is only a token for Map, one step per index: buffer 2 gets 0x200000. Buffers
        // larger than a step still stay apart, because Map recovers the index and never uses the
        // offset as an address.
        b->m.offset = b->index * 0x100000u;
        return 0;
    }
    case VIDIOC_QBUF:
        m_c.queued.push_back(static_cast<v4l2_buffer*>(arg)->index);
        return 0;
    case VIDIOC_DQBUF: {
        // Answers at once instead of waiting; the waiting is done in Poll.
        if (m_c.filled.empty()) return -EAGAIN;
        auto* b = static_cast<v4l2_buffer*>(arg);
        // Entries leave in the order they were added, each a buffer index with its byte count.
        b->index = m_c.filled.front().first;
        b->bytesused = static_cast<std::uint32_t>(m_c.filled.front().second);
        b->flags = 0;
        m_c.filled.erase(m_c.filled.begin());
        return 0;
    }
    case VIDIOC_STREAMON:
        m_c.streaming = true;
        return 0;
    case VIDIOC_STREAMOFF:
        m_c.streaming = false;
        return 0;
    case VIDIOC_G_EXT_CTRLS:
    case VIDIOC_S_EXT_CTRLS: {
        // A driver without the control framework has no extended calls.
        if (!m_c.extended) return -ENOTTY;
        auto* x = static_cast<v4l2_ext_controls*>(arg);
        // All ids are checked before any value moves, so a set with an unknown one changes
        // nothing. With the second of three unknown, error_idx is 1 and the call is not counted.
        for (std::uint32_t i = 0; i < x->count; ++i) {
            auto it = m_c.controls.find(x->controls[i].id);
            if (it == m_c.controls.end()) {
                x->error_idx = i;
                return -EINVAL;
            }
        }
        ++m_c.extendedCalls;
        for (std::uint32_t i = 0; i < x->count; ++i) {
            ScriptedCamera::Control& c = m_c.controls[x->controls[i].id];
            if (request == VIDIOC_G_EXT_CTRLS)
                x->controls[i].value = static_cast<std::int32_t>(c.value);
            else
                c.value = x->controls[i].value;
        }
        return 0;
    }
    case VIDIOC_G_CTRL: {
        // Counted before the lookup, so plain calls for unknown controls count too, unlike the
        // extended ones.
        ++m_c.plainCalls;
        auto* c = static_cast<v4l2_control*>(arg);
        auto it = m_c.controls.find(c->id);
        if (it == m_c.controls.end()) return -EINVAL;
        c->value = static_cast<std::int32_t>(it->second.value);
        return 0;
    }
    case VIDIOC_S_CTRL: {
        ++m_c.plainCalls;
        auto* c = static_cast<v4l2_control*>(arg);
        auto it = m_c.controls.find(c->id);
        if (it == m_c.controls.end()) return -EINVAL;
        it->second.value = c->value;
        return 0;
    }
    case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        auto it = m_c.controls.find(q->id);
        if (it == m_c.controls.end()) return -EINVAL;
        q->minimum = static_cast<std::int32_t>(it->second.minimum);
        q->maximum = static_cast<std::int32_t>(it->second.maximum);
        q->step = static_cast<std::int32_t>(it->second.step);
        q->default_value = static_cast<std::int32_t>(it->second.def);
        q->flags = 0;
        return 0;
    }
    default:
        return -EINVAL;
    }
}
void* ScriptedDevice::Map(std::size_t, std::uint32_t offset)
{
    std::lock_guard<std::mutex> g(m_c.lock);
    // Undoes the offset made by QUERYBUF: 0x200000 gives index 2. The memory stays the camera's,
    // and an index past the last buffer gives null.
    const std::size_t i = offset / 0x100000u;
    return i < m_c.buffers.size() ? m_c.buffers[i].data() : nullptr;
}
int ScriptedDevice::Poll(int timeoutMs)
{
    std::unique_lock<std::mutex> g(m_c.lock);
    // The wait releases the lock, so another thread can add a filled entry or mark the camera gone
    // meanwhile.
    m_c.cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_c.gone || !m_c.filled.empty(); });
    // A lost camera is reported even when filled entries remain. Otherwise 1 means a buffer is
    // ready and 0 that the time ran out.
    if (m_c.gone) return -ENODEV;
    return m_c.filled.empty() ? 0 : 1;
}

// The factory keeps a reference, so the camera must outlive this object and the devices made from
// it; the node list is copied. Both setters return what they replaced, kept for the destructor.
ScopedScriptedV4l2::ScopedScriptedV4l2(ScriptedCamera& camera, std::vector<strovid::V4l2Node> nodes)
    : m_oldFactory(strovid::SetV4l2DeviceFactory([&camera] { return std::make_unique<ScriptedDevice>(camera); })),
      m_oldLister(strovid::SetV4l2Lister([nodes] { return nodes; }))
{
}

ScopedScriptedV4l2::~ScopedScriptedV4l2()
{
    // Puts back what was installed before, so nested scopes must end in reverse order.
    strovid::SetV4l2DeviceFactory(m_oldFactory);
    strovid::SetV4l2Lister(m_oldLister);
}

} // namespace strovid_test
