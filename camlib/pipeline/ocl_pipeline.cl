/* The raw-frame road on an OpenCL device: one work item per pixel of the frame rectangle.
 * Stage order as on the host: white-balance tables on the mosaic, linear table, bilinear
 * demosaic with its ring fill, colour tables, tone curve, histograms, level range,
 * narrowing to 8 bits, negative, mirrors. Built with BIT_DEPTH, T_MAX, one BAYER_* and,
 * when the device has them, CL_KHR_INT64_BASE_ATOMICS. */
#ifdef CL_KHR_INT64_BASE_ATOMICS
#pragma OPENCL EXTENSION cl_khr_int64_base_atomics : enable
#endif

#define T1 (T_MAX + 1)
#if BIT_DEPTH > 8
#define EW 2
typedef ushort sample_t;
#else
#define EW 1
typedef uchar sample_t;
#endif

#if defined(BAYER_GBRG)
#define BASE_ORDER 0
#elif defined(BAYER_RGGB)
#define BASE_ORDER 1
#elif defined(BAYER_BGGR)
#define BASE_ORDER 2
#else
#define BASE_ORDER 3
#endif

/* Colour class (0 blue, 1 green, 2 red) of (x, y) under an order code. */
__constant int kClass[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
inline int class_at(int order, int x, int y) { return kClass[4 * order + 2 * (x & 1) + (y & 1)]; }

/* Entry i of a table of kinds 0-4 starting `first` entries into the buffer. */
inline uint table_entry(__global const uchar* tables, uint first, uint i)
{
#if EW == 2
    return ((__global const ushort*)tables)[first + i];
#else
    return tables[first + i];
#endif
}

inline uint clamp_sample(uint v) { return v > T_MAX ? T_MAX : v; }

/* A mosaic sample, through the white-balance table of its class and the linear table when
 * mapped (the host runs both on the mosaic before the demosaic). */
inline uint mosaic_at(__global const sample_t* raw, int w, int x, int y, int order, __global const uchar* tables,
                      int mapped, int linear)
{
    uint v = clamp_sample(raw[y * w + x]);
    if (mapped) {
        const int channel = 2 - class_at(order, x, y); /* 0 red, 1 green, 2 blue */
        v = table_entry(tables, 2 * T1 + channel * T1, v);
        if (linear) v = table_entry(tables, T1, clamp_sample(v));
    }
    return v;
}

/* Blue, green, red of pixel (x, y) of a w x h mosaic. */
inline uint3 demosaic_at(__global const sample_t* raw, int w, int h, int x, int y, int order,
                         __global const uchar* tables, int mapped, int linear)
{
    uint o[3];
    const int c = class_at(order, x, y);
    if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) {
        /* Ring: the mean of the 3 x 3 neighbours of each missing class. */
        uint sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy) {
            const int yy = y + dy;
            if (yy < 0 || yy >= h) continue;
            for (int dx = -1; dx <= 1; ++dx) {
                const int xx = x + dx;
                if ((dx == 0 && dy == 0) || xx < 0 || xx >= w) continue;
                const int k = class_at(order, xx, yy);
                if (k == c) continue;
                sum[k] += mosaic_at(raw, w, xx, yy, order, tables, mapped, linear);
                ++count[k];
            }
        }
        for (int k = 0; k < 3; ++k) o[k] = count[k] ? sum[k] / count[k] : 0u;
        o[c] = mosaic_at(raw, w, x, y, order, tables, mapped, linear);
        return (uint3)(o[0], o[1], o[2]);
    }
#define M(dx, dy) mosaic_at(raw, w, x + (dx), y + (dy), order, tables, mapped, linear)
    if (c == 1) {
        const int own = class_at(order, x + 1, y);
        o[1] = (M(-1, -1) + M(0, 0)) >> 1;
        o[own] = (M(-1, 0) + M(1, 0)) >> 1;
        o[2 - own] = (M(0, -1) + M(0, 1)) >> 1;
    } else {
        o[c] = M(0, 0);
        o[1] = (M(0, -1) + M(0, 1) + M(-1, 0) + M(1, 0)) >> 2;
        o[2 - c] = (M(-1, -1) + M(1, -1) + M(-1, 1) + M(1, 1)) >> 2;
    }
#undef M
    return (uint3)(o[0], o[1], o[2]);
}

inline void add_sum64(__global uint* stats, int index, uint v)
{
#ifdef CL_KHR_INT64_BASE_ATOMICS
    atom_add((volatile __global ulong*)stats + index, (ulong)v);
#else
    /* Low and high halves of the little-endian 64-bit sum, the carry counted exactly. */
    volatile __global uint* lo = stats + 2 * index;
    const uint old = atomic_add(lo, v);
    if (old + v < old) atomic_inc(lo + 1);
#endif
}

__kernel void ocl_pipeline(__global const sample_t* raw, __global const uint* sw, __global const uchar* tables,
                           __write_only image2d_t surface, __global uint* stats)
{
    const int x = get_global_id(0), y = get_global_id(1);
    const int w = (int)(sw[2] - sw[0]), h = (int)(sw[3] - sw[1]);
    if (x >= w || y >= h) return;
    /* The order code seen from the rectangle's corner. */
    int order = BASE_ORDER;
    if (sw[0] & 1) order ^= 1;
    if (sw[1] & 1) order ^= 2;

    if (sw[16] && x >= (int)sw[4] && x < (int)sw[6] && y >= (int)sw[5] && y < (int)sw[7]) {
        const uint3 m = demosaic_at(raw, w, h, x, y, order, tables, 0, 0);
        add_sum64(stats, 0, m.z);
        add_sum64(stats, 1, m.y);
        add_sum64(stats, 2, m.x);
    }

    const uint3 bgr = demosaic_at(raw, w, h, x, y, order, tables, 1, sw[13] != 0);
    uint r = bgr.z, g = bgr.y, b = bgr.x;

    __global const int* ct = (__global const int*)(tables + 9 * EW * T1);
    long r2 = ((long)ct[0 * T1 + r] + ct[1 * T1 + g] + ct[2 * T1 + b]) >> 14;
    long g2 = ((long)ct[3 * T1 + r] + ct[4 * T1 + g] + ct[5 * T1 + b]) >> 14;
    long b2 = ((long)ct[6 * T1 + r] + ct[7 * T1 + g] + ct[8 * T1 + b]) >> 14;
    r = (uint)clamp(r2, 0L, (long)T_MAX);
    g = (uint)clamp(g2, 0L, (long)T_MAX);
    b = (uint)clamp(b2, 0L, (long)T_MAX);

    r = clamp_sample(table_entry(tables, 5 * T1, r));
    g = clamp_sample(table_entry(tables, 5 * T1, g));
    b = clamp_sample(table_entry(tables, 5 * T1, b));

    if (sw[15]) {
        uint luma = (uint)(0.299f * (float)r + 0.587f * (float)g + 0.114f * (float)b);
#if BIT_DEPTH <= 8
        luma &= 0xFF;
#endif
        luma = clamp_sample(luma);
        volatile __global uint* hist = stats + 10; /* byte 40 */
        atomic_inc(hist + r);
        atomic_inc(hist + T1 + g);
        atomic_inc(hist + 2 * T1 + b);
        atomic_inc(hist + 3 * T1 + luma);
    }

    if (sw[18]) {
        r = clamp_sample(table_entry(tables, 6 * T1, r));
        g = clamp_sample(table_entry(tables, 7 * T1, g));
        b = clamp_sample(table_entry(tables, 8 * T1, b));
    }

    r >>= (BIT_DEPTH - 8);
    g >>= (BIT_DEPTH - 8);
    b >>= (BIT_DEPTH - 8);
    if (sw[14]) {
        r = 255 - r;
        g = 255 - g;
        b = 255 - b;
    }
    const int ox = sw[19] ? w - 1 - x : x;
    const int oy = sw[20] ? h - 1 - y : y;
    write_imagef(surface, (int2)(ox, oy), (float4)((float)r, (float)g, (float)b, 255.0f) / 255.0f);
}
