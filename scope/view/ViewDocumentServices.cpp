/*
 * Answers a document's requests by passing them straight on: settings, the rename option and the
 * recent list go to TheAppHost, FITS and SER work goes to TheViewFileHost, and image files, LYR
 * files and auto-save paths go to free functions. The object holds no data of its own and looks
 * each host up at the moment of the call, so the hosts must be set before a document asks for
 * anything.
 */
#include "view/ViewDocumentServices.h"

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/ImageHelpers.h"
#include "view/LyrFile.h"
#include "view/ViewFile.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"

namespace {
class ViewServices final : public DocumentServices {
public:
    bool Astronomy() const override { return AstronomyMode; }
    int SettingsInt(const wchar_t* key, int fallback) const override
    {
        return static_cast<int>(TheAppHost->Profile().GetProfileInt(L"Settings", key, fallback));
    }
    bool QuickSaveRenames() const override { return TheAppHost->QuickSaveShowRenameDlg(); }
    void AddRecentFile(const std::wstring& path) override { TheAppHost->AddRecentFile(path); }
    // The counter holds the last number given out, so a counter at 4 answers 5.
    int NextUntitledNumber() override { return ++AppSaveDestination.untitledCounter; }
    int SaveImageFile(const std::wstring& path, PackedDib image, ImageInfo* meta) override
    {
        // The leading :: reaches the free function; without it the name would find this method
        // again.
        return ::SaveImageFile(path, image, meta);
    }
    bool WriteLyrFile(CImageDocument& document, ConstPackedDib image, const std::wstring& path, const ImageInfo* meta,
                      bool embed) override
    {
        return ::WriteLyrFile(&document, image, path, meta, embed);
    }
    int WriteFits(const std::wstring& path, ConstPackedDib image, const ImageInfo* meta, int creator, double exposure,
                  bool bayer) override
    {
        ViewFileHost& files = *TheViewFileHost;
        return bayer ? files.WriteFitsBayer(path.c_str(), image, meta, creator, exposure)
                     : files.WriteFitsImage(path.c_str(), image, meta, creator, exposure);
    }
    bool MakeAutoSavePath(AutoSaveRequest& request) override { return ::MakeAutoSavePath(request); }
    void SerClose(SerFile& file) override { TheViewFileHost->SerClose(&file); }
};
} // namespace

DocumentServices& ViewDocumentServices()
{
    static ViewServices services;
    return services;
}
