// The topic list: a pop-up of the manual's topics with a moving highlight.
// It learns the count and titles from the viewer and tells it the choice.
#pragma once

#include <cstdint>

#include "window/window.h"

constexpr int TITLE_SLOT = 77;  // 76 characters and the terminator

struct topic_list_state {
    int8_t selection;    // highlighted item; item i is topic i + 1
    int8_t drawn;        // item last drawn highlighted
    char* titles;        // item_count slots of TITLE_SLOT characters
    int16_t item_count;  // 2 to 25
    uint32_t filled;     // bit i: the key loop has filled item i's row (for a resize)
};

void topic_list_proc(uint8_t op, window* win, void** state_slot);
