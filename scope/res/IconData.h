// The program's pictures: SVG sources by name, and which picture stands for a resource or a
// command. No wx here: the loader that turns a source into bitmaps is platform/ui's.
#pragma once

struct IconSource {
    const char* name;
    const char* svg;
};
extern const IconSource IconSources[];
extern const int IconSourceCount;

// The SVG text of the picture `name`; null when there is none.
const char* IconSvg(const char* name);
// The picture of an icon resource number (status-bar panes, markers, pane and group icons);
// null when the program has no picture for it.
const char* IconOfResource(int resource);
// The picture of a command (toolbar buttons and menu items); null when it has none.
const char* IconOfCommand(int command);

struct IconBinding {
    int id;
    const char* name;
};
// The tables behind IconOfResource and IconOfCommand, for the checks that walk them.
extern const IconBinding ResourceIcons[];
extern const int ResourceIconCount;
extern const IconBinding CommandIcons[];
extern const int CommandIconCount;
