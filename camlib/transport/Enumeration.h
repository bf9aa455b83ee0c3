// Finding the connected cameras and turning an id into a camera object. Every operation
// takes the model table it reads, so tests can hand in small tables whose factories record
// what they were called with; the exports pass the library's own table.
#pragma once

#include <string>
#include <vector>

#include "models/ModelTable.h"
#include "zarvix.h"

// One connected camera as enumeration found it. The list holds at most ZARVIX_MAX_CAMERAS
// entries; callers that keep smaller arrays cut it themselves.
struct CameraEnumEntry {
    std::string displayName; // the model name, " #n" appended when the name repeats
    std::string id;          // what OpenById accepts
    const ModelRecord* record;
};

// Settings an id's first character chooses for the camera object.
struct OpenPrefixEntry {
    char prefix;       // 0: an id without a prefix character
    bool persistent;   // settings kept under kZarvixRegistryRoot
    bool tempTint;     // white balance as temperature and tint (else RGB gains)
    bool autoExposure; // auto exposure when nothing is stored
};
inline constexpr OpenPrefixEntry OpenPrefix[] = {
    {0, false, true, true},  {'$', true, false, false}, {'&', true, false, true},
    {'!', true, true, true}, {'@', false, false, true},
};
inline constexpr char kZarvixRegistryRoot[] = "Software\\Brennomar\\capi";

// The longest id and display name a CameraEnumRecord holds (its fields keep a terminator).
inline constexpr std::size_t kEnumFieldChars = ZARVIX_ENUM_TEXT - 1;

// The library's model table, after the simulated cameras that ZARVIX_SIMULATE names have
// been plugged in (once per process). The exports read the table through this.
const ModelTable& LibraryModelTableWithSimulation();

// Both passes and the " #n" numbering. Device paths come from usbdev unless given.
std::vector<CameraEnumEntry> EnumerateCameras(const ModelTable& table);
std::vector<CameraEnumEntry> EnumerateCameras(const ModelTable& table, const std::vector<std::string>& devicePaths);

// The device-path pass over "\\?\usb#vid_%04x&pid_%04x#<instance>#{interface class}"
// paths: appends a record for each path whose product id a row carries and whose tail is
// exactly the camera interface class.
void EnumWinUsbCameras(const ModelTable& table, const std::vector<std::string>& devicePaths,
                       std::vector<CameraEnumEntry>& out);

// Appends " #n" to every name that several cameras share, numbered in list order; a name
// too long for its field is cut before the number.
void NumberDuplicateNames(std::vector<CameraEnumEntry>& list);

// Copies the list into the C records (names and ids cut to their fields).
void FillEnumRecord(const CameraEnumEntry& entry, CameraEnumRecord& record);

// Each open below answers null with a reason the calling thread reads with LastOpenFailure
// (a ZARVIX_OPEN_* code; ZARVIX_OPEN_OK after an open that succeeded).
IZarvix* OpenById(const ModelTable& table, const char* id);
// Opens the first enumerated camera, with prefix character `prefix` (0: none).
IZarvix* OpenFirstWithPrefix(const ModelTable& table, char prefix);
IZarvix* OpenByIndex(const ModelTable& table, unsigned index);
// Zarvix_Open: null opens the first camera; a lone prefix character the first camera
// with that prefix; anything else is an id.
IZarvix* OpenCamera(const ModelTable& table, const char* id);
int LastOpenFailure();

// Parses a driver id "<instance>-<product id>" (decimal, then one to four hex digits, and
// nothing after them).
bool ParseDriverId(const char* id, unsigned* instance, std::uint16_t* productId);
// Parses the vendor and product id of a device path in either letter case of its prefix.
bool ParseDevicePathIds(const char* path, std::uint16_t* vendorId, std::uint16_t* productId);
