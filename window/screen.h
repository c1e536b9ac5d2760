// The screen as the program measured it: at start, and again after it
// changed size. The modules lay their windows out by it.
#pragma once

#include <cstdint>

struct screen_info_record {
    uint8_t video_mode;    // BIOS video mode
    int8_t screen_height;  // rows
    int8_t screen_width;   // columns
};

extern screen_info_record screen_info;

// Records the screen's size and mode in screen_info.
void screen_record();
