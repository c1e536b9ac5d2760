// The 17 text attributes every window draws with, chosen once at start by
// the video mode.
#pragma once

#include <cstdint>

constexpr int PALETTE_SIZE = 17;

// What each entry draws; the entries between have no role in this program.
enum palette_role : uint8_t {
    DESKTOP_SHADE = 0,      // the desktop below its top row
    DESKTOP_BAR = 1,        // the desktop's top row: title and key hints
    LIST_ITEM = 2,          // the topic list's names and its hint row
    LIST_SELECTED = 3,      // the row of the selected topic
    LIST_FRAME = 4,         // the topic list's frame
    VIEWER_TEXT = 10,       // the viewer's frame and text lines
    VIEWER_TITLE = 11,      // the viewer's title row
    VIEWER_FORM_HINT = 12,  // the hint on the order form's title row
    VIEWER_MESSAGE = 16,    // the export and print error messages
};

extern const uint8_t colour_palette[PALETTE_SIZE];
extern const uint8_t mono_palette[PALETTE_SIZE];
extern const uint8_t* palette;

// Records the screen and chooses the palette: mono in modes 0, 2 and 7.
void palette_choose();
