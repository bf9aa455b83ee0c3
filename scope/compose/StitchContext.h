// Stitching jobs: the ten settings of the stitching wizard carried with a job, and the job
// of images already in memory, which owns private copies so the windows they came from may
// change or close while the panorama is computed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/ProgressJob.h"
#include "ipex/Ipex.h"

class wxWindow;

// The message of a stitch that gave no panorama: the failure's own sentence under the
// general one (which stands alone when the reason is unknown).
std::wstring StitchFailureText(const IpexStitchFailure& failure, int confidenceThreshold);

// The wizard's values (profile section "Stitch"), in the order the jobs keep them.
struct StitchSettings {
    std::int32_t Direction = 0;
    std::int32_t matchconf = 0;
    std::int32_t confthresh = 0;
    std::int32_t matchstrength = 0;
    std::int32_t blendstrength = 0;
    std::int32_t Wraptype = 0;
    std::int32_t reserved = 0; // the feature kind; always 0
    std::int32_t SeamFinder = 0;
    std::int32_t ExposureCompensation = 0;
    std::int32_t BundleAdjust = 0;
};

class StitchContextBase : public ProgressJob {
public:
    explicit StitchContextBase(const StitchSettings& values) : settings(values) {}
    StitchSettings settings;

    // Runs the program's stitcher (TheStitchingHost) on `images` with these settings, the job's
    // progress window and cancel flag; the new panorama or null (also without a stitcher),
    // with the stitcher's reason in `failure`.
    PackedDib Stitch(const ConstPackedDib* images, unsigned count);
    IpexStitchFailure failure;

protected:
    ~StitchContextBase() override = default;
};

class StitchImageVideoContext : public StitchContextBase {
public:
    using StitchContextBase::StitchContextBase;
    // Appends a copy of the whole block (`size` bytes; 0 = the image's own size). False when
    // the copy cannot be made; the entry is then null and the job is to be abandoned.
    bool AddCopy(ConstPackedDib image, std::size_t size);
    // The worker's work: the stitcher on the copies, the result kept in the job.
    void Run();

    std::vector<PackedDib> frames;

protected:
    ~StitchImageVideoContext() override;
};
