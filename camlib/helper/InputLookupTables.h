// 8-bit input lookup tables the pipeline helper installs for models whose sensor response
// is straightened on the host (PLHlperBase::ApplyLinearTable). Tables are written as runs of
// a constant offset; the ones several camera families share live here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lookup {

using Table = std::array<std::uint8_t, 256>;

// Entry i = i + the offset of the run holding i (entries in no run: i).
struct OffsetRun {
    std::uint8_t first, last;
    std::int8_t offset;
};
Table TableFromRuns(const OffsetRun* runs, std::size_t count);

// Table B: non-decreasing, 0 at 0, equal to its input from 173 on (64 -> 67, 128 -> 132).
const Table& TableB();

} // namespace lookup
