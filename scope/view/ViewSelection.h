// The rectangular selection of a view (image pixels as left, top, right, bottom; whether it
// is active is the document's ViewFlagSelection) and the rubber band dragged to make one
// (scrolled client points). The canvas owns one.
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
};
