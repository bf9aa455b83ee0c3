// One raw frame buffer of a camera object: the grabber fills it, the delivery thread turns
// it into the caller's image.
#pragma once

#include <cstdint>

#include "transport/RoiRect.h"

struct FrameNode {
    FrameNode* next = nullptr;
    std::uint8_t pixelFormat = 12; // 12 = none
    std::uint8_t hasRoi = 0;
    std::uint8_t binMode = 0;
    std::uint8_t binFactor = 1;
    RoiRect roi;    // the requested region, sensor pixels
    RoiRect window; // the window actually transferred; all zero = the whole frame
    std::uint8_t* data = nullptr;
    std::uint8_t* buffer = nullptr;
    std::uint32_t flags = 0; // bit 0: sequence is valid
    std::uint32_t sequence = 0;
    std::uint64_t timestamp = 0;
    void* clBuffer = nullptr;
};
