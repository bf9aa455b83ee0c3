// The shell's implementations of what the dialogs, analysis and measurement modules need of
// the application, each handed to its module's reference (one static object per interface,
// living for the program's life). The road tests call these as start-up does.
#pragma once

void InstallMiscPageHost();
void InstallPreferencesSheetHost();
void InstallCapturePageHost();
void InstallCaptureNamingHost();
void InstallFitsHost();
void InstallCalibrationHost();
void InstallReportTemplateHost();
