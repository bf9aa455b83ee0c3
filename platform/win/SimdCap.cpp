/*
 * Turns an environment variable into a ceiling on the vector path, held in one cap object per
 * variable that lasts for the process.
 */
#include "win/SimdCap.h"

#include <cstdlib>
#include <cstring>

namespace win {

namespace {

SimdPath CapFromVariable(const char* variable)
{
    const char* value = std::getenv(variable);
    if (!value) return SimdPath::Avx512;
    if (std::strcmp(value, "scalar") == 0) return SimdPath::Scalar;
    if (std::strcmp(value, "sse4") == 0) return SimdPath::Sse4;
    if (std::strcmp(value, "avx2") == 0) return SimdPath::Avx2;
    // The spelling must match exactly: "AVX2" in capitals ends up here and caps nothing.
    return SimdPath::Avx512;
}

} // namespace

const char* SimdPathName(SimdPath path)
{
    switch (path) {
    case SimdPath::Scalar:
        return "scalar";
    case SimdPath::Sse4:
        return "sse4";
    case SimdPath::Avx2:
        return "avx2";
    case SimdPath::Avx512:
        return "avx512";
    }
    return "scalar";
}

SimdCap::SimdCap(const char* variable) : m_cap(static_cast<int>(CapFromVariable(variable))) {}

SimdCap& ZarvixSimd()
{
    // Built on the first call, so later changes to the variable have no effect.
    static SimdCap cap("ZARVIX_SIMD");
    return cap;
}

SimdCap& PellimoSimd()
{
    static SimdCap cap("PELLIMO_SIMD");
    return cap;
}

} // namespace win
