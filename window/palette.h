// The 17 text attributes every window draws with, chosen once at start by
// the video mode, and the screen as it was measured then.
#pragma once

#include <cstdint>

constexpr int PALETTE_SIZE = 17;

extern const uint8_t colour_palette[PALETTE_SIZE];
extern const uint8_t mono_palette[PALETTE_SIZE];
extern const uint8_t* palette;

struct screen_info_record {
    uint8_t video_mode;    // BIOS video mode
    int8_t screen_height;  // rows
    int8_t screen_width;   // columns
};

extern screen_info_record screen_info;

// Records the screen and chooses the palette: mono in modes 0, 2 and 7.
void palette_choose();
// Records the screen's size and mode in screen_info (again, after a resize).
void screen_record();
