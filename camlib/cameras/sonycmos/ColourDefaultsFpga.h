// The default colour matrices and white-balance gains of the FPGA-port colour cameras: three
// sets (A, B, C), each shared by the models whose sensors were tuned alike.
#pragma once

#include <cstdint>

namespace sonycmos {

inline constexpr double kColourMatrixFpgaA[9] = {1.242792,  -0.148056, -0.094737, -0.408063, 1.540885,
                                                 -0.132822, -0.125065, -0.458971, 1.584036};
inline constexpr double kColourMatrixFpgaB[9] = {1.396354,  -0.030585, -0.365769, -0.231197, 1.336206,
                                                 -0.105008, -0.031336, -0.32257,  1.353906};
inline constexpr double kColourMatrixFpgaC[9] = {1.376664,  -0.300068, -0.076595, -0.193335, 1.282028,
                                                 -0.088693, 0.068079,  -0.578624, 1.510545};
inline constexpr std::int32_t kWBGainFpgaA[3] = {425, 256, 433};
inline constexpr std::int32_t kWBGainFpgaB[3] = {448, 256, 493};
inline constexpr std::int32_t kWBGainFpgaC[3] = {502, 256, 436};

} // namespace sonycmos
