#include "helper/InputLookupTables.h"

namespace lookup {

Table TableFromRuns(const OffsetRun* runs, std::size_t count)
{
    Table t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    for (std::size_t r = 0; r < count; ++r)
        for (int i = runs[r].first; i <= runs[r].last; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + runs[r].offset);
    return t;
}

namespace {
constexpr OffsetRun kRunsB[] = {{0, 0, 0},     {1, 2, -1},    {3, 4, -2},    {5, 5, -3},   {6, 8, -2},
                                {9, 16, -1},   {17, 29, 0},   {30, 32, 1},   {33, 47, 2},  {48, 51, 3},
                                {52, 60, 4},   {61, 76, 3},   {77, 94, 4},   {95, 124, 3}, {125, 146, 4},
                                {147, 155, 3}, {156, 163, 2}, {164, 172, 1}, {173, 255, 0}};
} // namespace

const Table& TableB()
{
    static const Table t = TableFromRuns(kRunsB, sizeof kRunsB / sizeof kRunsB[0]);
    return t;
}

} // namespace lookup
