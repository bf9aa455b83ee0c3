// The second group of Sony-CMOS models: 59 cameras in four families by sensor bus, each
// built on the family layer (CSonyCmosModel, one constants record per model, the camera
// object of SonyCmosImpl.h and one factory line in SonyCmosCameras.cpp). The index below is
// the group's own list of its models as the registry must know them; `CheckGroupBIndex`
// compares the two, so a registry row that drifts from its model is found.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "zarvix.h"

namespace sonycmos {

enum class GroupBFamily : std::uint8_t { SonyI2c, FpgaPort, PanasonicSpi, Fx2Sony };

// One model of the group: its rows' product ids (the second 0 when the model has one row),
// colour or monochrome, its preview resolutions in index order, pixel size (um, both axes),
// the raw sample widths it offers (up to two), the highest speed, the still and fan counts,
// the flags of its first row as registered and its I/O control count.
struct GroupBModel {
    GroupBFamily family;
    std::uint16_t firstPid, secondPid;
    bool mono;
    std::uint32_t resolutions[5][2];
    std::uint32_t resolutionCount;
    float pixelSize;
    std::uint8_t rawBits[2];
    std::uint32_t maxSpeed, stillCount, maxFan;
    std::uint64_t flags;
    std::uint32_t ioCount;
};

std::span<const GroupBModel> GroupBIndex();
// The group's model whose rows include `pid`; null for any other id.
const GroupBModel* FindGroupBModel(std::uint16_t pid);

// Every difference between the index and the registry's rows as `lookup` answers them (null:
// no row): missing rows, flags (the second row's derived from the first's), counts, fan,
// resolutions, pixel size (to 0.01 um) and the raw widths the flags carry. Empty when they agree.
std::vector<std::string> CheckGroupBIndex(const std::function<const ModelRecord*(std::uint16_t pid)>& lookup);

} // namespace sonycmos
