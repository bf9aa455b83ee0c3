// The rectangular selection of a view (image pixels as left, top, right, bottom, and whether
// there is one) and the rubber band dragged to make one (scrolled client points, and whether
// it is being dragged). The canvas owns one; the document knows nothing of it.
#pragma once

#include "win/WinTypes.h"

class CScopeView;
class wxDC;

class CViewSelection {
public:
    explicit CViewSelection(CScopeView& view) : m_view(view) {}

    // Sets the edges, makes the selection active and keeps it inside the picture.
    void Set(float left, float top, float right, float bottom);
    // The edges; false (edges left as they are) when there is none.
    bool Get(float edges[4]) const;
    // The edges rounded (empty when there is none), and at the zoom in client points.
    void Rect(RECT& rect) const;
    void ClientRect(RECT& rect) const;
    // Edges kept inside the picture; an empty selection is no selection.
    void Clamp();
    // Whether there is a selection; dropping it keeps the edges for the next one.
    bool Active() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    // Whether a rubber band is being dragged.
    bool Banding() const { return m_banding; }
    void SetBanding(bool banding) { m_banding = banding; }
    // No selection and no rubber band (a new picture, a camera's overlays reset).
    void Reset() { m_active = m_banding = false; }
    // The edges themselves, for the drags and the camera's ROI that work on them in place.
    float* Edges() { return m_edges; }
    const float* Edges() const { return m_edges; }

    // The rubber band from its start to its end point, in order.
    void StartBand(POINT at) { m_bandStart = m_bandEnd = at; }
    void ExtendBand(POINT to) { m_bandEnd = to; }
    RECT Band() const;

    // The dotted outline with its handles, or the rubber band within the picture.
    void Draw(wxDC& dc) const;

private:
    CScopeView& m_view;
    float m_edges[4] = {0, 0, 0, 0};
    POINT m_bandStart{}, m_bandEnd{};
    bool m_active = false;
    bool m_banding = false;
};
