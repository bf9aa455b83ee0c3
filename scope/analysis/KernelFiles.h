// The user's kernel lists and their files "morkernel.dat" (structuring elements) and
// "conkernel.dat" (convolution kernels) in the application's data folder.
//
// Layout, little-endian: marker -1 (names are UTF-16), the number of kernels, then per
// kernel width, height, anchor x, anchor y, count, bias, count (dx, dy) pairs, the name's
// length in characters, the name, count weights. Files without the marker (the first number
// is then the count) hold single-byte names of at most 255 bytes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "imageops/Kernel.h"

class wxWindow;

// Owned kernels (freed with KernelFree).
class KernelList {
public:
    KernelList() = default;
    KernelList(const KernelList&) = delete;
    KernelList& operator=(const KernelList&) = delete;
    ~KernelList() { Clear(); }

    void Clear();
    std::size_t Size() const { return m_items.size(); }
    Kernel* At(std::size_t i) const { return m_items[i]; }
    const std::vector<Kernel*>& Items() const { return m_items; }
    // Takes the kernel; returns where it went in name order.
    std::size_t InsertSorted(Kernel* kernel);
    void Append(Kernel* kernel) { m_items.push_back(kernel); }
    void Remove(std::size_t i);
    // Name order (without regard to case, as a sorted list box shows them), stable.
    void Sort();
    // The index of a name compared without regard to case, or -1.
    int Find(const std::wstring& name) const;

private:
    std::vector<Kernel*> m_items;
};

// The built-in lists (copies): 9 structuring elements, 25 convolution kernels.
void AppendBuiltinElements(KernelList& list);
void AppendBuiltinConvolution(KernelList& list);

enum class KernelFileRead { Ok, Missing, Damaged };
// Appends the file's kernels. Every record is checked against the bytes left and for sense
// (width and height 1..9, anchor inside, every point inside the frame); the first bad
// record ends the read (Damaged) and keeps the complete records before it.
KernelFileRead ReadKernelFile(const std::filesystem::path& path, KernelList& list);
// Writes a temporary file beside `path`, checking every write, and renames it over the
// file; on failure the old file stays, the temporary goes, and errno tells why.
bool WriteKernelFile(const std::filesystem::path& path, const KernelList& list);
// The file's bytes, as written.
std::string KernelFileBytes(const KernelList& list);

// The data folder's file (the folder created when missing).
std::filesystem::path KernelFilePath(const wchar_t* name);
