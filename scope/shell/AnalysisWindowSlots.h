// The analysis module's windows in the slots that open them: the line profile and the 3-D
// plot of the view's commands, the export options and divide dialogs, the colour composite
// with its dye list, and the shutdown steps that close the profile and composite windows.
#pragma once

class CScopeView;

// The view's Profile and 3-D plot commands.
bool AnalysisWindowKnown(int command);
bool RunAnalysisWindow(CScopeView* view, int command);
