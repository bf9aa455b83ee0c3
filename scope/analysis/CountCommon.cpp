/*
 * Supplies the counting dialogs with their starting values, checks the limits typed into them and
 * brings the view up to date after they paint into its image. LoadCountOptions builds on
 * NewCountSettings, so limits start open and are not read from the profile.
 */
#include "analysis/CountCommon.h"

#include <cmath>

#include "app/AppHost.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"

win::Profile& CountProfile() { return TheAppHost->Profile(); }

CountSettings NewCountSettings()
{
    CountSettings s;
    s.areaMin = s.perimeterMin = 0;
    s.areaMax = s.perimeterMax = CountLimitNone;
    return s;
}

CountDialogValues LoadCountOptions()
{
    CountDialogValues v;
    v.settings = NewCountSettings();
    win::Profile& p = CountProfile();
    const auto get = [&p](const wchar_t* key, int fallback) {
        return static_cast<int>(p.GetProfileInt(L"CountOptions", key, fallback));
    };
    // A stored number outside the three choices is pulled in, so 7 becomes 2.
    v.outline = CountClamp3(get(L"os", 1));
    v.holes = get(L"withholes", 0);
    v.shape = CountClamp3(get(L"shape", 0));
    v.labelColor = static_cast<COLORREF>(get(L"ocolor", 255));
    v.settings.labelMethod = CountClamp3(get(L"label", 0));
    v.settings.labelType = CountClamp3(get(L"labeltype", 0));
    v.settings.labelColor = static_cast<COLORREF>(get(L"color", 255));
    v.settings.areaOn = get(L"area", 0);
    v.settings.perimeterOn = get(L"perimeter", 0);
    return v;
}

bool ParseCountLimit(const wxString& text, bool maximum, double& value)
{
    wxString t = text;
    t.Trim(true).Trim(false);
    if (t.empty()) {
        value = maximum ? CountLimitNone : 0.0;
        return true;
    }
    // Only the characters of a plain decimal number: ToCDouble alone also takes "inf", "nan"
    // and hexadecimal forms.
    for (wxUniChar c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    double parsed = 0;
    // An overflowing number such as 1e999 is refused by the conversion or by isfinite, and value
    // then keeps what it had.
    if (!t.ToCDouble(&parsed) || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

void CountRefreshViewDisplay(CScopeView* view)
{
    if (!view) return;
    // The cached bitmap has to go first, or the repaint could show the old pixels.
    view->FreeDisplayCache();
    if (view->Mode() == ViewModeImage) TheViewImageHost->RefreshThumbnail(view);
    view->Refresh(false);
}
