// The live composition engines in the slots of the panes and views that run them.
#pragma once

class CVideoFrame;
class wxAuiMDIParentFrame;

// Fills the live EDF entries of the composition table (at start-up).
void InstallLiveComposition();
// The camera window that is the main frame's active child (the source of a live
// composition), with the main frame; null when there is none.
CVideoFrame* ActiveCameraWindow(wxAuiMDIParentFrame** main = nullptr);
