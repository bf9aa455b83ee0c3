// Test bases for what the dialogs module needs of the application: every function answers as
// an application with nothing to say would (no values, nothing stored, no metadata, the fixed
// naming clock). A test derives and overrides what it watches, and puts its double in place
// with HostRef::Scoped; DefaultHosts puts all of them in place at once.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "dialogs/CalibrationDlgs.h"
#include "dialogs/CaptureNaming.h"
#include "dialogs/FitsFile.h"
#include "dialogs/MiscPage.h"
#include "dialogs/NamingDlgs.h"
#include "dialogs/PreferencesSheet.h"
#include "dialogs/WordReport.h"

namespace dialogtest {

class MiscPageHostBase : public MiscPageHost {
public:
    MiscAppValues ReadValues() override { return {}; }
    void StoreValues(const MiscAppValues&) override {}
    void ResizeRecentFiles(int) override {}
    void FixAutoSaveExtension() override {}
    void TemperatureUnitChanged() override {}
    void ApplyUiStyle(int) override {}
    void CameraAutoExposure(bool, int, int, bool, int) override {}
    void EdfDisplayChanged() override {}
    bool SplashOffered() override { return false; }
};

class PreferencesSheetHostBase : public PreferencesSheetHost {
public:
    void ReadQuickSave(NamingValues&, bool&) override {}
    void QuickSaveApplied(const NamingValues&, bool) override {}
    TargetList Targets() override { return {}; }
    void ApplyTargets(const TargetList&) override {}
    std::vector<FileTypeRow> FileTypes() override { return {}; }
    void FileTypesApplied(const std::vector<int>&) override {}
    MetadataList* ApplicationMetadata() override { return nullptr; }
    PreferencesPage MakeMarkerTxtPage(wxWindow*) override { return {}; }
};

class CapturePageHostBase : public CapturePageHost {
public:
    void ReadRecord(RecordNamingValues&, std::wstring&, std::wstring&) override {}
    void RecordApplied(const RecordNamingValues&, const std::wstring&) override {}
    void ReadQuickRecord(bool&, bool&) override {}
    void QuickRecordApplied(bool, bool) override {}
    void ReadAstroCapture(NamingValues&, CaptureSeriesValues&, std::wstring&) override {}
    void AstroCaptureApplied(const NamingValues&, const CaptureSeriesValues&) override {}
};

// The rename question keeps the proposed name, as a user pressing OK would.
class CaptureNamingHostBase : public CaptureNamingHost {
public:
    std::tm LocalTime() override { return FixedNamingTime(); }
    bool AskRecordRename(std::wstring&) override { return true; }
};

class FitsHostBase : public FitsHost {
public:
    bool KeyEnabled(const char*) override { return false; }
    std::string CreatorText() override { return {}; }
    void ListCards(std::vector<fitsdata::Card>&) override {}
};

class CalibrationHostBase : public CalibrationHost {
public:
    MagnificationRecords* Table() override { return nullptr; }
    void Added(int) override {}
};

class ReportTemplateHostBase : public ReportTemplateHost {
public:
    std::filesystem::path InstalledTemplatePath() override { return {}; }
};

// Every host of the module answered by its base for the object's life.
struct DefaultHosts {
    MiscPageHostBase misc;
    PreferencesSheetHostBase sheet;
    CapturePageHostBase capture;
    CaptureNamingHostBase naming;
    FitsHostBase fits;
    CalibrationHostBase calibration;
    ReportTemplateHostBase report;
    win::HostRef<MiscPageHost>::Scoped miscRef{TheMiscPageHost, &misc};
    win::HostRef<PreferencesSheetHost>::Scoped sheetRef{ThePreferencesSheetHost, &sheet};
    win::HostRef<CapturePageHost>::Scoped captureRef{TheCapturePageHost, &capture};
    win::HostRef<CaptureNamingHost>::Scoped namingRef{TheCaptureNamingHost, &naming};
    win::HostRef<FitsHost>::Scoped fitsRef{TheFitsHost, &fits};
    win::HostRef<CalibrationHost>::Scoped calibrationRef{TheCalibrationHost, &calibration};
    win::HostRef<ReportTemplateHost>::Scoped reportRef{TheReportTemplateHost, &report};
};

} // namespace dialogtest
