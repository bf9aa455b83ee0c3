// The image files start-up reads: the image-file layer's format tables and the splash picture.
#include "app/ImageHelpers.h"
#include "graviel/Graviel.h"
#include "shell/AppStartup.h"

namespace {

class ShellImageFileHost final : public ImageFileHost {
public:
    const GravielExtFmt* ExtensionFormats() override { return Graviel_ExtFmt(); }
    const GravielFmtInfo* FormatInfo(int format) override { return Graviel_GetFmtInfo(format); }
    int FormatOfPath(const wchar_t* path) override { return Graviel_GetExtFmt(path); }
    // The splash picture beside the program, if there is one.
    BITMAPINFOHEADER* LoadSplashPicture() override
    {
        const auto path = ModuleSiblingPath(".dis");
        return path.empty() ? nullptr : LoadPackedDibFromBmpFile(path);
    }
    bool NeedsCodecModule(int format) override { return Graviel_NeedsCodecModule(format) != 0; }
    void LoadCodecsInBackground() override { Graviel_LoadCodecsInBackground(); }
};

} // namespace

void InstallImageFileHost()
{
    static ShellImageFileHost host;
    TheImageFileHost.Set(&host);
}
