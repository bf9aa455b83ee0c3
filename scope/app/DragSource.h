// Dragging an image out of the application (the undo/redo pane drags a step's picture):
// a data object holding format entries with their data, the enumerator over its formats,
// and the drop source that records whether the drop happened.
#pragma once

#include <wx/dataobj.h>
#include <wx/dnd.h>

#include <cstdint>
#include <vector>

#include "win/WinTypes.h"

// One offered format: the format, its storage kinds (a bit set), aspect and index.
struct FormatEntry {
    wxDataFormat format;
    DWORD tymed = 1;  // global memory
    DWORD aspect = 1; // content
    LONG index = -1;
};

constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
constexpr HRESULT DV_E_CLIPFORMAT = static_cast<HRESULT>(0x8004006Au);
constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006Bu);

class CIEnumFORMATETC {
public:
    explicit CIEnumFORMATETC(std::vector<FormatEntry> entries) : m_entries(std::move(entries)) {}
    // Copies up to `count` entries from the cursor; S_FALSE when fewer were copied, and
    // nothing copied when the count or array is missing, the cursor is at the end, or no
    // `fetched` is given for a count other than 1.
    HRESULT Next(ULONG count, FormatEntry* out, ULONG* fetched);
    // Moves the cursor only when cursor + n stays below the count.
    HRESULT Skip(ULONG n);
    HRESULT Reset();
    CIEnumFORMATETC* Clone() const;
    std::size_t Cursor() const { return m_cursor; }

private:
    std::vector<FormatEntry> m_entries;
    std::size_t m_cursor = 0;
};

class CIDataObject : public wxDataObject {
public:
    // Appends an entry with a copy of the data.
    HRESULT SetData(const FormatEntry& entry, const void* data, std::size_t size);
    // S_OK when an entry matches the storage kinds and format; the reasons otherwise.
    HRESULT QueryGetData(const FormatEntry& request) const;
    // The data of the first entry matching storage kinds, aspect and format.
    HRESULT GetData(const FormatEntry& request, std::vector<std::uint8_t>& out) const;
    CIEnumFORMATETC* EnumFormatEtc(bool forGet) const;

    // wxDataObject
    wxDataFormat GetPreferredFormat(Direction dir = Get) const override;
    size_t GetFormatCount(Direction dir = Get) const override;
    void GetAllFormats(wxDataFormat* formats, Direction dir = Get) const override;
    size_t GetDataSize(const wxDataFormat& format) const override;
    bool GetDataHere(const wxDataFormat& format, void* buf) const override;

private:
    const std::vector<std::uint8_t>* Find(const wxDataFormat& format) const;
    std::vector<FormatEntry> m_entries;
    std::vector<std::vector<std::uint8_t>> m_media;
};

class CIDropSource : public wxDropSource {
public:
    explicit CIDropSource(wxWindow* origin) : wxDropSource(origin) {}
    wxDragResult DoDragDrop(int flags = wxDrag_CopyOnly) override;
    bool Dropped() const { return m_dropped; }

private:
    bool m_dropped = false;
};
