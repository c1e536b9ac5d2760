// The desktop's module procedure; it has no state and answers no requests.
#include "desktop.h"

#include "window/manager.h"
#include "window/palette.h"
#include "window/screen.h"

const char desktop_title[] = "Dr. Vosk Manual 1.35 - Electronic Game Manual";
const char desktop_keys[] = "F1=Help  F10=Topics  ESC=Exit";
static_assert(sizeof desktop_title - 1 <= 47);

namespace {

constexpr uint8_t SHADE = 177;  // ▒
constexpr int TITLE_MIN_WIDTH = 71;  // narrower, the title would run into the key hints
// The key hints end at the right edge.
int keys_column(const window* win) { return win->width - static_cast<int>(sizeof desktop_keys - 1); }

void desktop_create(window* win) {
    for (int row = 1; row < win->height; ++row)
        win_fill(win, 0, static_cast<int8_t>(row), SHADE, palette[DESKTOP_SHADE], win->width);
    win_fill(win, 0, 0, ' ', palette[DESKTOP_BAR], win->width);
    if (win->width >= TITLE_MIN_WIDTH) win_puts(win, desktop_title, 0, 0, palette[DESKTOP_BAR]);
    win_puts(win, desktop_keys, static_cast<int8_t>(keys_column(win)), 0, palette[DESKTOP_BAR]);
}

}  // namespace

void desktop_proc(uint8_t op, window* win, void** /*state_slot*/) {
    switch (op) {
    case OP_LAYOUT:
        module_reply.layout = {0, 0, screen_info.screen_width, screen_info.screen_height};
        return;
    case OP_CREATE:
    case OP_RESIZE: return desktop_create(win);
    case OP_RUN:
        win_open(MOD_VIEWER);
        module_reply.run.close_mode = KEEP_WINDOW;
        module_reply.run.next_module = MOD_VIEWER;
        return;
    default: return;
    }
}
