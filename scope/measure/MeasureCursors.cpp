// The program's own cursors, drawn as XPM pictures with their hot spots.
#include "measure/MeasureSettings.h"

#include <algorithm>
#include <array>
#include <iterator>

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/image.h>
#include <wx/xpmdecod.h>

namespace {
// 'i' marks the inner colour, 'o' the outline, blank is transparent.
const char* const cursorMove194Xpm[] = {"32 32 3 1",
                                        "  c None",
                                        "i c #000000",
                                        "o c #FFFFFF",
                                        "o                               ",
                                        "oo                              ",
                                        "oio                             ",
                                        "oiio                            ",
                                        "oiiio                           ",
                                        "oiiiio                          ",
                                        "oiiiiio                         ",
                                        "oiiiiiio                        ",
                                        "oiiiiiiio                       ",
                                        "oiiiiiiiio                      ",
                                        "oiiiiiooooo                     ",
                                        "oiioiio                         ",
                                        "oio oiio           ooo          ",
                                        "oo  oiio          ooioo         ",
                                        "o    oiio        ooiiioo        ",
                                        "     oiio        oioioio        ",
                                        "      oo         oooiooo        ",
                                        "              ooo  oio  ooo     ",
                                        "             ooio  oio  oioo    ",
                                        "            ooioooooioooooioo   ",
                                        "            oiiiiiiiiiiiiiiio   ",
                                        "            ooioooooioooooioo   ",
                                        "             ooio  oio  oioo    ",
                                        "              ooo  oio  ooo     ",
                                        "                 oooiooo        ",
                                        "                 oioioio        ",
                                        "                 ooiiioo        ",
                                        "                  ooioo         ",
                                        "                   ooo          ",
                                        "                                ",
                                        "                                ",
                                        "                                "};

// No row uses 'i' or 'o', so the whole picture is transparent and the pointer cannot be seen while
// this cursor is set. The two colours stay declared because the first string announces three; that
// number and the colour lines must agree.
const char* const cursorNull272Xpm[] = {"32 32 3 1",
                                        "  c None",
                                        "i c #000000",
                                        "o c #FFFFFF",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                ",
                                        "                                "};

// A single black pixel in the top left corner marks the pointer position. It matches the hot spot
// (0,0) given in MakeMeasureXpmCursor, so moving the pixel means moving the hot spot too.
const char* const cursorDot273Xpm[] = {"32 32 3 1",
                                       "  c None",
                                       "i c #000000",
                                       "o c #FFFFFF",
                                       "i                               ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                ",
                                       "                                "};

// The colours are the other way round from the pictures above: 'i' is white and 'o' is black. Each
// arm is therefore a white line with black edges, which stands out on dark and light images alike.
// The white lines lie in column 16 and row 16, counted from 0, and the arms stop short of a 7 by 7
// gap covering 13 to 19 both ways. Its centre is (16,16), the hot spot, so the image under the
// aimed point stays visible.
const char* const cursorCrosshair555Xpm[] = {"32 32 3 1",
                                             "  c None",
                                             "i c #FFFFFF",
                                             "o c #000000",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "                                ",
                                             "                                ",
                                             "ooooooooooooo       oooooooooooo",
                                             "iiiiiiiiiiiii       iiiiiiiiiiii",
                                             "ooooooooooooo       oooooooooooo",
                                             "                                ",
                                             "                                ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              ",
                                             "               oio              "};

// The label cursor is the move cursor's picture with inner and outline colours swapped.
std::array<const char*, 36> cursorLabel536Xpm()
{
    // The size is that of one picture: a header string, three colour lines and 32 rows make 36. A
    // change to the move picture's colours or height has to be carried over here.
    std::array<const char*, 36> xpm;
    // Copies the pointers, not the texts. The strings are literals that last as long as the
    // program, so the returned array stays valid by itself.
    std::copy(std::begin(cursorMove194Xpm), std::end(cursorMove194Xpm), xpm.begin());
    // Entries 2 and 3 are the colour lines for 'i' and 'o'; entry 1, the transparent blank, stays.
    // Replacing them in the copy leaves the move cursor's own table as it is. The two rely on the
    // order of the colour lines in that table.
    xpm[2] = "i c #FFFFFF";
    xpm[3] = "o c #000000";
    return xpm;
}

// Turns a picture into a cursor allocated with new. Nothing here keeps the pointer, so it passes
// to the caller. The hot spot is counted in pixels from the top left corner of the picture,
// starting at 0.
wxCursor* cursorFromXpm(const char* const* xpm, int hotX, int hotY)
{
    // This constructor decodes the XPM strings directly, so no image handler has to be registered
    // first. Pixels of colour None become the image's mask, which gives the cursor its transparent
    // parts.
    wxImage image(xpm);
    // A picture that cannot be decoded ends in nullptr, the same result as an unknown id, so the
    // caller cannot tell the two apart.
    if (!image.IsOk()) return nullptr;
    // The hot spot travels as options of the image, and the wxCursor constructor reads them from
    // there. Both must be set before the cursor is built; setting them afterwards would not move
    // its hot spot.
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, hotX);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, hotY);
    return new wxCursor(image);
}
} // namespace

// Pairs each id with its picture and hot spot. Every successful call builds a new cursor, with no
// cache here, so a caller that needs one often should hold on to it. A new cursor needs its id,
// its picture and a case in this switch.
wxCursor* MakeMeasureXpmCursor(int id)
{
    switch (id) {
    case CursorMove194:
        // The hot spot (9,9) lies on the slanting edge of the arrow, not on its tip at (0,0).
        return cursorFromXpm(cursorMove194Xpm, 9, 9);
    case CursorLabel536:
        // The array is a temporary that lives until the end of this full expression, long enough
        // for the picture to be decoded. Keeping the data() pointer in a variable for a later call
        // would leave it dangling. The hot spot equals that of the move cursor because the two
        // share one shape, so the pointer position does not jump when one replaces the other.
        return cursorFromXpm(cursorLabel536Xpm().data(), 9, 9);
    case CursorNull272:
        return cursorFromXpm(cursorNull272Xpm, 0, 0);
    case CursorDot273:
        return cursorFromXpm(cursorDot273Xpm, 0, 0);
    case CursorCrosshair555:
        // The point where the two white lines would meet, in the middle of the gap. Any shift of
        // the arms in the picture has to be matched here, or the cross would no longer be centred
        // on the position it reports.
        return cursorFromXpm(cursorCrosshair555Xpm, 16, 16);
    default:
        // An id without a picture here is not an error; the caller has to check for nullptr before
        // using the result.
        return nullptr;
    }
}
