// The source of a live composition (live stitching, live EDF, live stacking).
#pragma once

class CVideoFrame;
class wxAuiMDIParentFrame;

// The camera window that is the main frame's active child (the source of a live
// composition), with the main frame; null when there is none.
CVideoFrame* ActiveCameraWindow(wxAuiMDIParentFrame** main = nullptr);
