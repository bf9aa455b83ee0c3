// Live EDF: a child frame whose view fuses the frames of the camera window that was active
// when it started, while the user focuses through the specimen, shows the fused result with
// the live picture in an inset over one corner, and keeps the result when it stops.
#pragma once

#include <cstdint>
#include <memory>

#include "app/AppMessages.h"
#include "compose/LiveComposeView.h"
#include "ui/TypedMessages.h"
#include "win/PackedDib.h"

class CEdfPro;
class wxKeyEvent;
class wxMouseEvent;
class wxMouseCaptureLostEvent;

// To the live EDF view from the processor's thread: a new result is ready to be copied.
struct EdfFrameComposed {};

class CEdfView : public CLiveComposeView {
public:
    // `source` is the camera frame whose session feeds the stream; (width, height) the live
    // frame size.
    CEdfView(CScopeFrame* frame, CScopeFrame* source, int width, int height);
    ~CEdfView() override;

    bool CanEditImage() const override;
    bool HasImage() const override;
    int GetInsetRect(RECT& rect) const override;
    void DrawExtra(wxDC& dc, const RECT& paint) override;
    bool NeedsBufferedPaint() const override;
    void BindLiveHandlers() override;

    // After the frame's window exists: title, zoom, image and stream.
    void OnInitialUpdate();
    // Ends the stream and the processor; with keep the last result stays as a still image.
    void StopLiveEdf(bool keep);
    void StopLive(bool keep) override { StopLiveEdf(keep); }

    CEdfPro* Processor() const { return m_processor.get(); }
    int InsetPos() const { return m_insetPos; }
    int InsetPercent() const { return m_insetPercent; }
    bool Dragging() const { return m_dragging; }
    int DragTarget() const { return m_dragTarget; }
    // The cursor resource last shown by the inset (143 while dragging, 145 over the inset).
    int InsetCursor() const { return m_insetCursor; }
    // Results copied into the image while running.
    int ComposedFrames() const { return m_composed; }
    // The inset rectangle of a corner (1 bottom left, 2 bottom right, 3 top left, 4 top right)
    // in client coordinates.
    RECT InsetRectOf(int corner) const;

    // The mouse and keys of the inset; false when the base view's handling is to run.
    bool InsetButtonDown(POINT point);
    bool InsetMouseMove(POINT point);
    bool InsetButtonUp();
    bool InsetKeyDown();

    // Functions handed to the capture layer and the processor.
    static void CaptureCallback(void* context, const void* pixels, int width, int height);
    static void ResultNotification(void* view, int zero, const std::uint8_t* pixels, std::size_t step, int columns,
                                   int rows, int type);
    static void ErrorNotification(void* view, int code);

    void OnComposeFrame(const EdfFrameComposed&);
    void OnProcessError(const ProcessError& error);
    void OnDisplayChanged(const EdfDisplayChanged&);

private:
    // Copies the processor's result into the image; false when there was none to copy.
    bool CopyResult();
    void ShowInsetCursor(int id);
    void EndDrag();

    int W, H;
    PackedDib m_startImage = nullptr; // until OnInitialUpdate hands it to the view
    std::unique_ptr<CEdfPro> m_processor;
    bool m_dragging = false;
    int m_dragTarget = 0;
    int m_insetPos = 1;
    int m_insetPercent = 25;
    int m_insetCursor = 0;
    bool m_copied = false;
    int m_composed = 0;

    wxDECLARE_EVENT_TABLE();
};

class CEdfFrame : public CLiveComposeFrame {
public:
    // The frame with its EDF view over the source camera frame.
    CEdfFrame(CScopeFrame* source, int width, int height);
    ~CEdfFrame() override;
    CEdfView* EdfView() const { return static_cast<CEdfView*>(m_view); }
    // The frame that the ED&F command stops, or null.
    static CEdfFrame* Current();

private:
    friend CEdfFrame* OpenLiveEdfFrame(wxAuiMDIParentFrame* parent, CScopeFrame* source, int width, int height);
};

// A live EDF window over the camera frame for frames of the live size, or of the given size
// (null when none could be made).
CEdfFrame* OpenLiveEdfFrame(wxAuiMDIParentFrame* parent, CScopeFrame* source);
CEdfFrame* OpenLiveEdfFrame(wxAuiMDIParentFrame* parent, CScopeFrame* source, int width, int height);
// What the shell's live composition host answers for the ED&F command.
bool LiveEdfRunning();
void StopCurrentLiveEdf();
// The inset width in percent for an "EDF"/"Size" value, and the corner for an "EDF"/"Pos".
int EdfInsetPercent(int size);
int EdfInsetCorner(int pos);
