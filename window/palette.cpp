// The palettes, chosen once at start by the screen's video mode.
#include "palette.h"

#include "screen.h"

const uint8_t colour_palette[PALETTE_SIZE] = {0x23, 0x4E, 0x4C, 0x3E, 0x40, 0x1E, 0x0F, 0x30, 0x20,
                                              0x71, 0x30, 0x3A, 0x3B, 0x2B, 0x1D, 0x1B, 0x1C};
const uint8_t mono_palette[PALETTE_SIZE] = {0x07, 0x70, 0x70, 0x07, 0x70, 0x07, 0x0F, 0x07, 0x0F,
                                            0x7F, 0x07, 0x0F, 0x7F, 0x70, 0x07, 0x07, 0x0F};
// Points at a table from the start, so it can be read even before palette_choose runs.
const uint8_t* palette = colour_palette;
void palette_choose() {
    // Must come first: it fills in the video_mode read below. Mode 3, for example, gets the colour
    // table.
    screen_record();
    uint8_t mode = screen_info.video_mode;
    palette = mode == 0 || mode == 2 || mode == 7 ? mono_palette : colour_palette;
}
