/*
 * Supplies ready-made filter and structure-element kernels, and checks, copies and frees kernel
 * records. The kernels are written as text matrices, which KernelBuild turns into lists of offsets
 * and weights with a record pointing into them. All are built together on the first request and
 * then shared, so BuiltinKernel and GaussKernel only lend pointers. KernelClone gives the caller a
 * copy of its own, which has to be released with KernelFree.
 */
#include "imageops/Kernel.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A kernel written as it lies on the image: rows top to bottom separated by '/', cells
// left to right; '.' no entry, 'x' a structure-element entry, a number a weight, and
// "a|b|c" one offset entered several times.
struct KernelSpec {
    const wchar_t* name;
    const char* matrix;
    int anchorX = -1, anchorY = -1, bias = 0; // -1: the centre
};

// The record points into the two vectors beside it, so they must not change once it is set; a
// copied store would still point at the original's data.
struct KernelStore {
    Kernel record{};
    std::vector<std::int32_t> offsets, weights;
};

// Splits the text at '/' and blanks and turns each cell into an offset from the anchor. dx grows
// to the right and dy upwards: with anchor (1, 1) the top left cell becomes (-1, 1). Each row
// needs at least as many cells as the first, whose length is used for all. k must start empty, and
// name must outlive it because only the pointer is stored.
void KernelBuild(KernelStore& k, const wchar_t* name, const std::string& matrix, int anchorX, int anchorY, int bias)
{
    std::vector<std::vector<std::string>> rows;
    std::stringstream rs(matrix);
    std::string row;
    while (std::getline(rs, row, '/')) {
        std::stringstream cs(row);
        std::vector<std::string> cells;
        std::string cell;
        while (cs >> cell) cells.push_back(cell);
        rows.push_back(cells);
    }
    const int h = static_cast<int>(rows.size());
    const int w = static_cast<int>(rows[0].size());
    const int ax = anchorX < 0 ? w / 2 : anchorX;
    const int ay = anchorY < 0 ? h / 2 : anchorY;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const std::string& cell = rows[r][c];
            if (cell == ".") continue;
            std::stringstream ps(cell);
            std::string part;
            while (std::getline(ps, part, '|')) {
                k.offsets.push_back(c - ax);
                k.offsets.push_back(ay - r);
                // An 'x' gets weight 0, as only its offset counts. A cell "-1|-1" adds two entries
                // at the same offset.
                k.weights.push_back(part == "x" ? 0 : std::stoi(part));
            }
        }
    // Set only after the last push_back, since growth can move the vectors' storage and leave
    // earlier pointers dangling.
    k.record = Kernel{
        w, h, ax, ay, static_cast<std::int32_t>(k.weights.size()), bias, k.offsets.data(), name, k.weights.data()};
}

// Square matrix text of side n from a cell function (an empty string is no entry).
template <typename Cell> std::string KernelMatrix(int n, Cell cell)
{
    std::string m;
    const int c = n / 2;
    for (int r = 0; r < n; ++r) {
        if (r) m += " / ";
        for (int col = 0; col < n; ++col) {
            // The cell function sees the offsets KernelBuild will derive for a centred anchor: for
            // n = 5 the top left cell is (-2, 2).
            const std::string v = cell(col - c, c - r);
            m += (v.empty() ? std::string(".") : v) + " ";
        }
    }
    return m;
}

// Squared radius per side: 5 keeps (2, 1) but drops (2, 2), so the 5x5 circle has 21 cells, and 10
// gives the 7x7 one 37. The hipass centre weights 21 and 37 depend on these counts to bring their
// sums to 1.
bool KernelInCircle(int dx, int dy, int n)
{
    const int r2 = n == 5 ? 5 : n == 7 ? 10 : n == 11 ? 29 : 2;
    return dx * dx + dy * dy <= r2;
}

bool KernelInCentre3(int dx, int dy) { return dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1; }

struct KernelTable {
    KernelStore builtins[45];
    KernelStore gauss[3];

    KernelTable()
    {
        auto circle = [](int n, const char* in) {
            return KernelMatrix(n, [=](int dx, int dy) { return KernelInCircle(dx, dy, n) ? std::string(in) : ""; });
        };
        auto filled = [](int n, const char* all, const char* centre) {
            return KernelMatrix(n, [=](int dx, int dy) { return std::string(dx == 0 && dy == 0 ? centre : all); });
        };
        // Weights for the outer cells, the eight round the centre, and the centre. At side 7 that
        // is 28, 8 and 1 cells, so -1, 3 and 4 add up to -28 + 24 + 4 = 0.
        auto circleCentre3 = [](int n, const char* outer, const char* ring3, const char* centre) {
            return KernelMatrix(n, [=](int dx, int dy) -> std::string {
                if (!KernelInCircle(dx, dy, n)) return "";
                if (dx == 0 && dy == 0) return centre;
                return KernelInCentre3(dx, dy) ? ring3 : outer;
            });
        };
        auto rowsOf = [](int n, const char* row) {
            std::string m;
            for (int r = 0; r < n; ++r) m += std::string(r ? " / " : "") + row;
            return m;
        };
        const std::string rowX3 = "x x x", rowX5 = "x x x x x", rowX7 = "x x x x x x x";
        struct Def {
            const wchar_t* name;
            std::string m;
            int ax = -1, ay = -1, bias = 0;
        };
        // The position in this list is the index BuiltinKernel takes, so an entry added in the
        // middle shifts all later ones. The count 45 also stands in builtins, the loop below and
        // BuiltinKernel, and has to change in all of them together.
        const Def defs[45] = {
            {L"Circle 3x3", "x x x / x x x / x x x"},
            {L"Circle 5x5", circle(5, "x")},
            {L"Circle 7x7", circle(7, "x")},
            {L"Circle 11x11", circle(11, "x")},
            {L"Colomn 1x3", "x / x / x", 0, 1},
            {L"Cross 3x3", ". x . / x x x / . x ."},
            {L"hipass 3x3", "-1 -1 -1 / -1 9 -1 / -1 -1 -1"},
            {L"hipass 5x5", circleCentre3(5, "-1", "-1", "21")},
            {L"hipass 7x7", circleCentre3(7, "-1", "-1", "37")},
            {L"higauss 5x5", ". -1 -1 -1 . / -1 . 2 . -1 / -1 2 5 2 -1 / -1 . 2 . -1 / . -1 -1 -1 ."},
            {L"higauss 7x7", ". . -1 -1 -1 . . / . -1 -1|-1 . -1 -1 . / -1 -1 2 4 2 -1 -1 / -1 . 4 10 4 . -1 / "
                             "-1 -1 2|-1|-1 4 2 -1|-1 -1 / . . . . . . . / . . -1 -1 -1 . ."},
            {L"higauss 9x9", "-1 . -1 -3 -4 -3 -1 . -1 / . -2 -7 -8 -7 -8 -7 -2 . / -1 -7 -5 3 7 3 -5 -7 -1 / "
                             "-3 -8 3 19 27 19 3 -8 -3 / -4 -7 7 27 42 27 7 -7 -4 / -3 -8 3 19 27 19 3 -8 -3 / "
                             "-1 -7 -5 3 7 3 -5 -7 -1 / . -2 -7 -8 -7 -8 -7 -2 . / -1 . -1 -3 -4 -3 -1 . -1"},
            {L"horzedge 3x3", "-1 -2 -1 / . . . / 1 2 1"},
            {L"horzedge 5x5", rowsOf(2, "-1 -1 -1 -1 -1") + " / . . . . . / " + rowsOf(2, "1 1 1 1 1")},
            {L"horzedge 7x7", rowsOf(3, "-1 -1 -1 -1 -1 -1 -1") + " / . . . . . . . / " + rowsOf(3, "1 1 1 1 1 1 1")},
            {L"laplace 3x3", "-1 -1 -1 / -1 8 -1 / -1 -1 -1"},
            {L"laplace 5x5", ". -1 -1 -1 . / -1 . 1 . -1 / -1 1 8 1 -1 / -1 . 1 . -1 / . -1 -1 -1 ."},
            {L"laplace 7x7", filled(7, "-1", "48")},
            {L"lopass 3x3", "1 1 1 / 1 . 1 / 1 1 1"},
            {L"lopass 5x5", filled(5, "1", "1")},
            {L"lopass 7x7", filled(7, "1", "1")},
            {L"Ring 3x3", "x x x / x . x / x x x"},
            {L"Ring 5x5", ". x x x . / x x . x x / x . . . x / x x . x x / . x x x ."},
            {L"Ring 7x7", KernelMatrix(7,
                                       [](int dx, int dy) {
                                           // The 7x7 circle without its middle 3x3 block: 37 - 9 =
                                           // 28 entries.
                                           return KernelInCircle(dx, dy, 7) && !KernelInCentre3(dx, dy)
                                                      ? std::string("x")
                                                      : "";
                                       })},
            {L"Row 3x1", rowX3, 1, 0},
            {L"Row 5x1", rowX5, 2, 0},
            {L"Row 7x1", rowX7, 3, 0},
            {L"sculpt ", "-1 . . / . . . / . . 1", -1, -1, 128},
            {L"Square 2x2", "x x / x x", 0, 0},
            {L"Square 3x3", filled(3, "x", "x")},
            {L"Square 5x5", filled(5, "x", "x")},
            {L"Square 7x7", filled(7, "x", "x")},
            {L"tophat 3x3", "-1 -1 -1 / -1 8 -1 / -1 -1 -1"},
            {L"tophat 5x5", ". -1 -1 -1 . / -1 -1 3 -1 -1 / -1 3 4 3 -1 / -1 -1 3 -1 -1 / . -1 -1 -1 ."},
            {L"tophat 7x7", circleCentre3(7, "-1", "3", "4")},
            {L"unsharp 3x3", filled(3, "-1", "17")},
            {L"unsharp 5x5", filled(5, "-1", "49")},
            {L"unsharp 7x7", filled(7, "-1", "97")},
            {L"variance 3x3", "1 1 1 / 1 . 1 / 1 1 1"},
            {L"vertedge 3x3", "-1 . 1 / -2 . 2 / -1 . 1"},
            {L"vertedge 5x5", rowsOf(5, "-1 -1 . 1 1")},
            {L"vertedge 7x7", rowsOf(7, "-1 -1 -1 . 1 1 1")},
            {L"well 3x3", "1 1 1 / 1 -8 1 / 1 1 1"},
            {L"well 5x5", ". 1 1 1 . / 1 1 -3 1 1 / 1 -3 -4 -3 1 / 1 1 -3 1 1 / . 1 1 1 ."},
            {L"well 7x7", circleCentre3(7, "1", "-3", "-4")},
        };
        for (int i = 0; i < 45; ++i)
            KernelBuild(builtins[i], defs[i].name, defs[i].m, defs[i].ax, defs[i].ay, defs[i].bias);
        // Weights are stored unscaled; they sum to 16, 52 and 140 for the three sizes.
        KernelBuild(gauss[0], L"gauss 3x3", "1 2 1 / 2 4 2 / 1 2 1", -1, -1, 0);
        KernelBuild(gauss[1], L"gauss 5x5", "1 1 2 1 1 / 1 2 4 2 1 / 2 4 8 4 2 / 1 2 4 2 1 / 1 1 2 1 1", -1, -1, 0);
        KernelBuild(gauss[2], L"gauss 7x7",
                    "1 1 2 2 2 1 1 / 1 2 2 4 2 2 1 / 2 2 4 8 4 2 2 / 2 4 8 16 8 4 2 / 2 2 4 8 4 2 2 / "
                    "1 2 2 4 2 2 1 / 1 1 2 2 2 1 1",
                    -1, -1, 0);
    }
};

const KernelTable& KernelTables()
{
    // Built once, on the first call; C++ makes concurrent first calls wait. Pointers into it stay
    // valid until static objects are destroyed at exit.
    static const KernelTable table;
    return table;
}

} // namespace

const Kernel* BuiltinKernel(int index)
{
    if (index < 0 || index >= 45) return nullptr;
    return &KernelTables().builtins[index].record;
}

// size is an index, not a side length: 0, 1 and 2 select 3x3, 5x5 and 7x7.
const Kernel* GaussKernel(int size)
{
    if (size < 0 || size > 2) return nullptr;
    return &KernelTables().gauss[size].record;
}

// Requires every offset to fall inside the width by height box around the anchor. As dy grows
// upwards, its limits are the reverse of dx's: Square 2x2, anchored at its top left cell, allows
// dx 0 to 1 and dy -1 to 0. A kernel without entries passes even with null arrays.
bool KernelValid(const Kernel* k)
{
    if (!k || k->width < 1 || k->height < 1 || k->count < 0) return false;
    if (k->anchorX < 0 || k->anchorX >= k->width || k->anchorY < 0 || k->anchorY >= k->height) return false;
    if (k->count > 0 && (!k->offsets || !k->weights)) return false;
    for (int i = 0; i < k->count; ++i) {
        const int dx = k->offsets[2 * i], dy = k->offsets[2 * i + 1];
        if (dx < -k->anchorX || dx > k->width - 1 - k->anchorX) return false;
        if (dy < -(k->height - 1 - k->anchorY) || dy > k->anchorY) return false;
    }
    return true;
}

// Deep copy: the arrays and the name are duplicated, and a null name becomes an empty string. The
// record comes from calloc and the rest from new[], which KernelFree has to match.
Kernel* KernelClone(const Kernel* kernel)
{
    if (!kernel) return nullptr;
    auto* copy = static_cast<Kernel*>(std::calloc(1, sizeof(Kernel)));
    if (!copy) return nullptr;
    *copy = *kernel;
    copy->offsets = nullptr;
    copy->weights = nullptr;
    copy->name = nullptr;
    const int n = kernel->count > 0 ? kernel->count : 0;
    const std::size_t nameLength = kernel->name ? std::wcslen(kernel->name) : 0;
    std::int32_t* offsets = new (std::nothrow) std::int32_t[2 * static_cast<std::size_t>(n) + 1];
    std::int32_t* weights = new (std::nothrow) std::int32_t[static_cast<std::size_t>(n) + 1];
    wchar_t* name = new (std::nothrow) wchar_t[nameLength + 1];
    // delete[] ignores null, so one path cleans up whichever allocations succeeded.
    if (!offsets || !weights || !name) {
        delete[] offsets;
        delete[] weights;
        delete[] name;
        std::free(copy);
        return nullptr;
    }
    if (n && kernel->offsets) std::memcpy(offsets, kernel->offsets, 2 * sizeof(std::int32_t) * n);
    if (n && kernel->weights) std::memcpy(weights, kernel->weights, sizeof(std::int32_t) * n);
    if (nameLength) std::wmemcpy(name, kernel->name, nameLength);
    name[nameLength] = L'\0';
    copy->offsets = offsets;
    copy->weights = weights;
    copy->name = name;
    return copy;
}

// Only for records from KernelClone; the built-in ones keep their data in vectors and string
// literals, which delete[] must not be given.
void KernelFree(Kernel* kernel)
{
    if (!kernel) return;
    delete[] kernel->offsets;
    delete[] kernel->weights;
    delete[] kernel->name;
    std::free(kernel);
}
