// The analysis module's windows the view's commands open: the line profile and the 3-D plot.
#pragma once

class CScopeView;

// The view's Profile and 3-D plot commands.
bool AnalysisWindowKnown(int command);
bool RunAnalysisWindow(CScopeView* view, int command);
