/*
 * Runs the picture commands, most of them through a modal dialog, and commits a changed picture to
 * the edit with a text describing the step. RunImageDialog picks the command by its id. Curve,
 * range and binary preview live: BeginPreview puts a backup in the global PdPreviewState, the
 * dialog's callbacks restore it before applying the current settings, and EndPreview frees it and
 * returns the result. As that record is shared, only one such preview can run at a time. Arbitrary
 * rotation, resizing, quantizing and the channel commands wait for OK before touching the picture.
 */
#include "analysis/PdCommands.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "analysis/AdjustDlgs.h"
#include "analysis/HisDlg.h"
#include "analysis/RangeDlg.h"
#include "analysis/SmallDlgs.h"
#include "app/ImageHelpers.h"
#include "imageops/DibColorDepth.h"
#include "imageops/DibGeometry.h"
#include "imageops/DibTone.h"
#include "ipex/DibResize.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "document/PictureEdit.h"
#include "res/CommandIds.h"
#include "view/ScopeView.h"
#include "view/ViewCommands.h"
#include "win/Heap.h"

namespace {
// The buffer size is given in wchar_t, not bytes. A text that does not fit with its terminator
// makes vswprintf return a negative number, and the result is then empty rather than cut short.
std::wstring Format(const wchar_t* format, ...)
{
    wchar_t buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(buffer, sizeof buffer / sizeof *buffer, format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer);
}

void Push(PictureEdit& edit, const std::wstring& text) { edit.Commit(text.c_str()); }

// Step 1 of the preview protocol: the backup, and the view showing the edit's copy.
bool BeginPreview(PictureEdit& edit, CScopeView* view)
{
    const PackedDib image = edit.Copy();
    // The size of the whole heap block, so header, colour table and pixels are backed up together
    // without working out the layout. The image must therefore be the start of a heap block.
    const std::size_t size = _msize(image);
    void* backup = size ? std::malloc(size) : nullptr;
    // Nothing has been recorded yet, so a caller that gets false must not call EndPreview; after
    // true, each way out has to.
    if (!backup) return false;
    std::memcpy(backup, image, size);
    PdPreviewState = PdPreviewRecord{static_cast<PackedDib>(backup), size, view, &edit, 0};
    edit.Show();
    return true;
}

int EndPreview()
{
    // Read before the record is cleared. It is 0 unless a commit during the preview set it to 1.
    const int result = PdPreviewState.result;
    std::free(PdPreviewState.backup);
    PdPreviewState = PdPreviewRecord{};
    return result;
}

// The backup copied over the image block (the operations that keep the block's size).
void CopyBackupOver(PackedDib image)
{
    if (image && PdPreviewState.backup) std::memcpy(image, PdPreviewState.backup, PdPreviewState.size);
}

// The image replaced by a fresh block holding the backup (the operations that replace it).
bool FreshCopyOfBackup(PackedDibSlot slot)
{
    void* copy = std::malloc(PdPreviewState.size);
    if (!copy) return false;
    std::memcpy(copy, PdPreviewState.backup, PdPreviewState.size);
    DibReplace(slot, static_cast<PackedDib>(copy));
    return true;
}

// Without colour only the luminance table is filled, and the other three are left as they came.
void FillHistograms(ConstPackedDib image, bool colour, int* luminance, int* red, int* green, int* blue)
{
    DibHistogram(image, luminance, 4);
    if (!colour) return;
    DibHistogram(image, red, 1);
    DibHistogram(image, green, 2);
    DibHistogram(image, blue, 3);
}
} // namespace

// Starts from the backup each time, so moving the curve about does not stack one curve on another.
void PdCurvePreview(CurveParams* params)
{
    CopyBackupOver(params->image);
    DibApplyCurve(params->image, CurveTables(*params));
    PdPreviewState.edit->Show();
}

// The backup is not renewed after the commit, so applying curve A and then curve B commits B on
// the starting picture, not on A's result. Setting the result here makes PdCurve return 1 even
// when the dialog is cancelled afterwards.
void PdCurveApply(CurveParams* params)
{
    CopyBackupOver(params->image);
    DibApplyCurve(params->image, CurveTables(*params));
    PdPreviewState.edit->Show();
    Push(*PdPreviewState.edit, lingrel_string("ids_pdcurve"));
    PdPreviewState.result = 1;
}

int PdCurve(PictureEdit& edit, CScopeView* view)
{
    PackedDibSlot slot = edit.Slot();
    if (!*slot || !BeginPreview(edit, view)) return 0;
    CurveParams params;
    if (!InitCurveParams(params, *slot)) return EndPreview();
    params.preview = &PdCurvePreview;
    params.apply = &PdCurveApply;
    {
        CCurve3Dlg dialog(view, &params);
        if (dialog.ShowModal() == wxID_OK) {
            PdCurveApply(&params);
        } else {
            // The picture as the document holds it: as it was, or as Apply last committed it.
            edit.Reset();
        }
    }
    return EndPreview();
}

void PdBinaryPreview(ThresholdParams* params)
{
    if (!FreshCopyOfBackup(params->image)) return;
    DibBinarize(params->image, params->threshold);
    PdPreviewState.edit->Show();
}

void PdBinaryAuto(ThresholdParams* params)
{
    if (!FreshCopyOfBackup(params->image)) return;
    // Computed on the restored picture, because the one on show may already be binarized. It is
    // stored in params, where PdBinary finds it for the commit text.
    params->threshold = DibAutoThreshold(*params->image);
    DibBinarize(params->image, params->threshold);
    PdPreviewState.edit->Show();
}

int PdBinary(PictureEdit& edit, CScopeView* view)
{
    PackedDibSlot slot = edit.Slot();
    if (!*slot || !BeginPreview(edit, view)) return 0;
    auto params = std::make_unique<ThresholdParams>();
    // The slot, not the block: each preview puts a new block there, so a pointer taken now would
    // go stale.
    params->image = slot;
    params->color = DibHasColor(*slot);
    FillHistograms(*slot, params->color, params->luminance, params->red, params->green, params->blue);
    params->apply = &PdBinaryPreview;
    params->automatic = &PdBinaryAuto;
    CThresholdDlg dialog(view, params.get());
    // OK does not threshold again; it commits what the last callback left in the slot.
    if (dialog.ShowModal() == wxID_OK) {
        const std::wstring text = Format(L"%ls: %d", lingrel_string("ids_pdbinary"), params->threshold);
        Push(edit, text);
        PdPreviewState.result = 1;
    } else {
        edit.Reset();
    }
    return EndPreview();
}

void PdRangePreview(RangeParams* params)
{
    CopyBackupOver(params->image);
    DibApplyRange(params->image, &params->low, &params->high);
    PdPreviewState.edit->Show();
}

void PdRangeAuto(RangeParams* params)
{
    CopyBackupOver(params->image);
    DibAutoRange(params->image, &params->low, &params->high);
    PdPreviewState.edit->Show();
}

void PdRangeInvert(RangeParams* params)
{
    CopyBackupOver(params->image);
    DibInvert(params->image);
    PdPreviewState.edit->Show();
}

int PdRange(PictureEdit& edit, CScopeView* view)
{
    PackedDibSlot slot = edit.Slot();
    if (!*slot || !BeginPreview(edit, view)) return 0;
    auto params = std::make_unique<RangeParams>();
    // The block itself will do here, as the range callbacks overwrite it in place.
    params->image = *slot;
    params->grey = DibHasColor(*slot) ? 0 : 1;
    FillHistograms(*slot, !params->grey, params->luminance, params->red, params->green, params->blue);
    params->change = &PdRangePreview;
    params->bestFit = &PdRangeAuto;
    params->invert = &PdRangeInvert;
    CRangeDlg dialog(view, params.get());
    const bool ok = dialog.ShowModal() == wxID_OK;
    // Undoes whichever preview ran last, so that OK applies the range once, to the starting
    // picture.
    CopyBackupOver(*slot);
    if (ok) {
        DibApplyRange(*slot, &params->low, &params->high);
        // Built after DibApplyRange, which gets low and high by address, so the text shows the
        // values as that call leaves them.
        Push(edit, Format(L"%ls: %d %d", lingrel_string("ids_pdrange"), params->low, params->high));
        PdPreviewState.result = 1;
    } else {
        edit.Reset();
    }
    return EndPreview();
}

int PdColorQuantize(PictureEdit& edit, CScopeView* view)
{
    PackedDibSlot slot = edit.Slot();
    if (!*slot) return 0;
    CClrQuantDlg dialog(view, (*slot)->biBitCount);
    if (dialog.ShowModal() != wxID_OK) return 0;
    const int target = dialog.Bits();
    if (DibIsDeep((*slot)->biBitCount)) {
        // A deep picture is worked on as a separate 24-bit copy, so a failure frees the copy and
        // leaves the slot as it was. If the conversion already gives the wanted depth, quantizing
        // is skipped.
        PackedDib copy = PackedDibTo24Bit(*slot);
        if (!copy) return 0;
        if (copy->biBitCount != target && !DibQuantizeColors(&copy, target)) {
            std::free(copy);
            return 0;
        }
        DibReplace(slot, copy);
    } else if (!DibQuantizeColors(slot, target)) {
        return 0;
    }
    // The translation is the format: taken only when it holds exactly one integer.
    const std::wstring format = CheckedFormatString("ids_pdcolorquantize", L"d", L"Color Quantize: %d bits");
    Push(edit, Format(format.c_str(), target));
    return 1;
}

int PdRotate(PictureEdit& edit, CScopeView* view, int angle)
{
    PackedDibSlot slot = edit.Slot();
    if (!*slot) return 0;
    const wchar_t* degree = lingrel_string("ids_anglesym1");
    if (angle == 90 || angle == 180 || angle == 270) {
        if (!DibRotate(slot, 3, static_cast<float>(angle))) return 0;
        Push(edit, Format(L"%ls: %d%ls", lingrel_string("ids_rotate"), angle, degree));
        return 1;
    }
    CRotateDlg dialog(view, 1, 0.0f, ReadPdSetting(PdRotateQuality));
    if (dialog.ShowModal() != wxID_OK) return 0;
    // Remembered as soon as OK is pressed, even if the rotation then fails.
    WritePdSetting(PdRotateQuality, dialog.QualityIndex());
    const int quality = dialog.QualityIndex();
    if (quality != 0 && quality != 1) return 0;
    const float value = dialog.AngleValue();
    // The direction gives the sign for the rotation only. The text shows the plain angle, and the
    // string chosen by the key tells which way it went.
    if (!DibRotate(slot, quality, static_cast<float>(dialog.Direction()) * value)) return 0;
    const char* key = dialog.Direction() == 1 ? "ids_pdrotatecw" : "ids_pdrotateccw";
    Push(edit, Format(L"%ls: %.2f%ls", lingrel_string(key), static_cast<double>(value), degree));
    return 1;
}

int PdImageSize(PictureEdit& edit, CScopeView* view)
{
    PackedDibSlot slot = edit.Slot();
    if (!*slot) return 0;
    CScaleDlg dialog(view, (*slot)->biWidth, (*slot)->biHeight, true, ReadPdSetting(PdScaleMethod));
    if (dialog.ShowModal() != wxID_OK) return 0;
    WritePdSetting(PdScaleMethod, dialog.MethodIndex());
    const int method = dialog.MethodIndex();
    if (method != 0 && method != 1) return 0;
    // The dialog's indexes 0 and 1 become DibResize's methods 1 and 2.
    if (!DibResize(slot, dialog.NewWidth(), dialog.NewHeight(), method + 1)) return 0;
    // Width and height are read back through the slot after resizing, so the text reports the size
    // the picture now has.
    Push(edit, Format(L"%ls: %d %ls %d", lingrel_string("ids_pdimagescale"), static_cast<int>((*slot)->biWidth),
                      lingrel_string("ids_mul"), static_cast<int>((*slot)->biHeight)));
    return 1;
}

// Returns 1 whenever there was a picture to show, which does not mean that anything changed.
int PdHistogram(PackedDibSlot slot, wxWindow* parent)
{
    if (!slot || !*slot) return 0;
    CHisDlg dialog(parent, *slot);
    dialog.ShowModal();
    return 1;
}

namespace {
// Extract Color and Filter Color: the channel, then the operation and the step.
bool RunChannelCommand(CScopeView* view, PictureEdit& edit, bool extract)
{
    PackedDibSlot slot = edit.Slot();
    CColorDlg dialog(view);
    if (dialog.ShowModal() != wxID_OK) return false;
    const int channel = dialog.Channel();
    // Extracting gets the slot and can put a new block there; filtering gets only the block and
    // has to work in place.
    if (extract ? !DibExtractColor(slot, channel) : !DibFilterColor(*slot, channel)) return false;
    // The channel must be 1..3, as the table is read at channel - 1: 2 gives ids_green.
    static const char* const colours[3] = {"ids_red", "ids_green", "ids_blue"};
    Push(edit, Format(L"%ls: %ls", lingrel_string(extract ? "ids_pdextractcolor" : "ids_pdfiltercolor"),
                      lingrel_string(colours[channel - 1])));
    return true;
}

bool RunPseudoColor(CScopeView* view, PictureEdit& edit)
{
    PackedDibSlot slot = edit.Slot();
    // Kept outside the inner block, which destroys the dialog before the picture is committed.
    int result = wxID_CANCEL;
    // Comes before the dialog, so that the view already displays the edit's copy while the dialog
    // works on the slot.
    edit.Show();
    {
        CPseudoColorDlg dialog(view, slot, _msize(*slot), &PdDropDisplayCache, view);
        result = dialog.ShowModal();
    }
    if (result != wxID_OK) return false;
    Push(edit, lingrel_string("ids_pdpseudocolor"));
    return true;
}
} // namespace

bool ImageDialogKnown(int command) { return IsPictureDialogCommand(command); }

bool RunImageDialog(CScopeView* view, int command, PictureEdit& edit)
{
    // RunChannelCommand and RunPseudoColor use the slot without testing it and rely on this check
    // for a picture.
    if (!view || !edit.Copy()) return false;
    switch (command) {
    case cmd::Color:
    case cmd::Hms:
    case cmd::BrightnessContrast:
    case cmd::Gamma:
        return RunAdjustDialog(view, command, edit);
    case cmd::PseudoColor:
        return RunPseudoColor(view, edit);
    case cmd::ExtractColor:
    case cmd::FilterColor:
        return RunChannelCommand(view, edit, command == cmd::ExtractColor);
    case cmd::Rotate90:
        return PdRotate(edit, view, 90) != 0;
    case cmd::RotateArbitrary:
        // The 50 is not used as an angle: anything but 90, 180 and 270 sends PdRotate to its
        // dialog, which supplies the real one.
        return PdRotate(edit, view, 50) != 0;
    case cmd::ImageSize:
        return PdImageSize(edit, view) != 0;
    case cmd::Curve:
        return PdCurve(edit, view) != 0;
    case cmd::Range:
        return PdRange(edit, view) != 0;
    case cmd::Binary:
        return PdBinary(edit, view) != 0;
    case cmd::ColorQuantize:
        return PdColorQuantize(edit, view) != 0;
    case cmd::Histogram:
        PdHistogram(edit.Slot(), view);
        // Nothing changed: the view has no step to record and nothing to repaint.
        return false;
    default:
        return false;
    }
}
