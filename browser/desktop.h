// The desktop: the bottom window, a shaded background under a top bar with
// the title and the main keys. Its one run opens the viewer.
#pragma once

#include <cstdint>

#include "window/window.h"

extern const char desktop_title[];
extern const char desktop_keys[];

void desktop_proc(uint8_t op, window* win, void** state_slot);
