/*
 * Offers dragged data in several formats, both through COM-style calls and through the wxWidgets
 * data-object interface. SetData stores an entry and a copy of its bytes in two lists; the getters
 * search the entries and read the bytes by the same index. Enumerators work on their own copy of
 * the entry list, so later additions do not reach them.
 */
#include "app/DragSource.h"

#include <cstring>

HRESULT CIEnumFORMATETC::Next(ULONG count, FormatEntry* out, ULONG* fetched)
{
    if (count == 0 || !out || m_cursor >= m_entries.size() || (!fetched && count != 1)) return S_FALSE;
    ULONG copied = 0;
    while (copied < count && m_cursor < m_entries.size()) out[copied++] = m_entries[m_cursor++];
    if (fetched) *fetched = copied;
    // With three entries and a count of two, the first call returns S_OK and the second S_FALSE
    // with one entry.
    return copied < count ? S_FALSE : S_OK;
}

HRESULT CIEnumFORMATETC::Skip(ULONG n)
{
    if (m_cursor + n >= m_entries.size()) return S_FALSE;
    m_cursor += n;
    return S_OK;
}

HRESULT CIEnumFORMATETC::Reset()
{
    m_cursor = 0;
    return S_OK;
}

CIEnumFORMATETC* CIEnumFORMATETC::Clone() const
{
    // The caller owns the copy, which carries on independently from the same cursor.
    auto* copy = new CIEnumFORMATETC(m_entries);
    copy->m_cursor = m_cursor;
    return copy;
}

HRESULT CIDataObject::SetData(const FormatEntry& entry, const void* data, std::size_t size)
{
    if (!data && size) return E_INVALIDARG;
    try {
        m_entries.push_back(entry);
        m_media.emplace_back(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CIDataObject::QueryGetData(const FormatEntry& request) const
{
    if (!(request.aspect & 1)) return DV_E_DVASPECT;
    // The result names the mismatch of the last entry looked at, storage kind or format. An empty
    // list gives DV_E_TYMED.
    HRESULT why = DV_E_TYMED;
    for (const FormatEntry& e : m_entries) {
        if (!(e.tymed & request.tymed)) {
            why = DV_E_TYMED;
            continue;
        }
        if (e.format == request.format) return S_OK;
        why = DV_E_CLIPFORMAT;
    }
    return why;
}

HRESULT CIDataObject::GetData(const FormatEntry& request, std::vector<std::uint8_t>& out) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const FormatEntry& e = m_entries[i];
        if ((e.tymed & request.tymed) && e.aspect == request.aspect && e.format == request.format) {
            out = m_media[i];
            return S_OK;
        }
    }
    return DV_E_FORMATETC;
}

CIEnumFORMATETC* CIDataObject::EnumFormatEtc(bool forGet) const
{
    return forGet ? new CIEnumFORMATETC(m_entries) : nullptr;
}

const std::vector<std::uint8_t>* CIDataObject::Find(const wxDataFormat& format) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].format == format) return &m_media[i];
    return nullptr;
}

wxDataFormat CIDataObject::GetPreferredFormat(Direction) const
{
    return m_entries.empty() ? wxDataFormat() : m_entries.front().format;
}

// Data only leaves through this object, so the set direction offers no formats.
size_t CIDataObject::GetFormatCount(Direction dir) const { return dir == Get ? m_entries.size() : 0; }

void CIDataObject::GetAllFormats(wxDataFormat* formats, Direction dir) const
{
    if (dir != Get) return;
    for (std::size_t i = 0; i < m_entries.size(); ++i) formats[i] = m_entries[i].format;
}

size_t CIDataObject::GetDataSize(const wxDataFormat& format) const
{
    const auto* medium = Find(format);
    return medium ? medium->size() : 0;
}

bool CIDataObject::GetDataHere(const wxDataFormat& format, void* buf) const
{
    const auto* medium = Find(format);
    if (!medium) return false;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!medium->empty()) std::memcpy(buf, medium->data(), medium->size());
    return true;
}

wxDragResult CIDropSource::DoDragDrop(int flags)
{
    const wxDragResult result = wxDropSource::DoDragDrop(flags);
    // Set anew on each drag, so a cancelled one clears an earlier success.
    m_dropped = result == wxDragCopy || result == wxDragMove || result == wxDragLink;
    return result;
}
