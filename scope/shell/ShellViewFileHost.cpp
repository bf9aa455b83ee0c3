// The views' SER and FITS files, read and written by the dialogs module's file code.
#include "shell/ShellViewHosts.h"

#include "dialogs/FitsFile.h"
#include "dialogs/SerFile.h"

PackedDib ShellViewFileHost::ReadFitsImage(const wchar_t* path) { return ::ReadFitsImage(path); }

int ShellViewFileHost::WriteFitsImage(const wchar_t* path, ConstPackedDib image, const ImageInfo* info, int metadata,
                                      double exposure)
{
    // Callers may pass no image information. A zeroed record then stands in, so the header can
    // still be built and the option slots read as 0.
    const ImageInfo none{};
    const ImageInfo& i = info ? *info : none;
    // Any nonzero metadata value switches the metadata on; slot 1 is the compression that the save
    // dialog stored.
    return ::WriteFitsImage(path, image, metadata != 0, FitsHeaderFromImageInfo(i, exposure), i.optionInts[1]);
}

int ShellViewFileHost::WriteFitsBayer(const wchar_t* path, ConstPackedDib raw, const ImageInfo* info, int metadata,
                                      double exposure)
{
    const ImageInfo none{};
    const ImageInfo& i = info ? *info : none;
    // Unlike the plain image, raw data also takes slot 2, reduced to on or off.
    return ::WriteFitsBayer(path, raw, metadata != 0, FitsHeaderFromImageInfo(i, exposure), i.optionInts[1],
                            i.optionInts[2] != 0);
}

int ShellViewFileHost::SerOpen(const wchar_t* path, SerFile* file) { return ::SerOpen(path, file); }

// The index is passed on as its bitwise complement: 0 becomes -1 and 5 becomes -6.
PackedDib ShellViewFileHost::SerReadFrame(SerFile* file, int index) { return ::SerReadFrame(file, ~index); }

// A nonzero result becomes true.
bool ShellViewFileHost::SerDeleteCurrentFrame(SerFile* file) { return ::SerDeleteCurrentFrame(file) != 0; }

void ShellViewFileHost::SerClose(SerFile* file) { ::SerClose(file); }

PackedDib ShellViewFileHost::SerLoadFirstFrame(const wchar_t* path) { return ::SerLoadFirstFrame(path); }
