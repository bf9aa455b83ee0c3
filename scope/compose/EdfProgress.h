// What a batch EDF job and its methods share with the one who posted it: the progress
// callback with its codes, the cancel flag the poster holds, and the wizard's parameters.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "win/PackedDib.h"

// The callback's codes beside 0-100 (percent done; 0 with an item is the finished result).
enum EdfCode : int {
    EdfCodeAllocResult = 1000, // width and height given: return a new result block (or null)
    EdfCodeFrameTaken = 1001,  // item = the index of an in-memory frame taken into the engine
    EdfCodeFailed = -1,        // the frequency method failed
    EdfCodeOutOfMemory = -3,
    EdfCodeCancelled = -4,
    EdfCodeCannotOpen = -8,  // item = file index
    EdfCodeSizeDiffers = -9, // item = file index
    EdfCodeNot24Bit = -10,
    EdfCodeTooMany = -11, // never through the callback: refused before a post
};

// Called on the job thread with (item, width, height, context, code); answers a block only
// for EdfCodeAllocResult.
using EdfProgressCallback = void* (*)(void* item, std::int32_t width, std::int32_t height, void* context,
                                      std::int32_t code);

// The job's run flag: 1 while it may run, 0 asks it to stop (the shell's EdfCancelFlag).
using EdfRunFlag = std::atomic<int>;

// The six method parameters the wizard fills (p0-p2 the pyramid gains, or p0 the automatic
// reference of the frequency method; p5 the maximum angle in tenths of a degree).
struct EdfParams {
    std::int32_t p0 = 0, p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0;
};

// One open image offered to the EDF wizard's image page: its window title, the window's
// image slot and its resolution. A list may end with an item whose slot is null.
struct EdfImageOffer {
    std::wstring title;
    ConstPackedDib image = nullptr;
    double resolution = 0;
};
