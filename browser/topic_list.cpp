// The topic list's module procedure. Only two rows change per key: the one
// that loses the highlight and the one that gains it.
#include "topic_list.h"

#include "console/console.h"
#include "viewer.h"
#include "window/keys.h"
#include "window/manager.h"
#include "window/palette.h"
#include "window/screen.h"
#include "window/request.h"

namespace {

const char STATUS_TEXT[] = "UP/DOWN = Select Topic     ENTER = Choose     ESC = Abort";

// The list's geometry: 80 columns wide from the third screen row, a row per
// item below the frame's top, then a blank row and the status row above the
// frame's bottom.
constexpr int8_t LIST_WIDTH = 80, LIST_TOP = 2;
constexpr int ROWS_BESIDE_ITEMS = 4;  // the frame's top, a blank row, the status row, the frame's bottom
constexpr int8_t ITEM_COLUMN = 2, STATUS_COLUMN = 8;
constexpr int MIN_ITEMS = 2, MAX_ITEMS = 25;  // what the state's bit mask and the screen hold
int8_t item_row(int item) { return static_cast<int8_t>(item + 1); }
int8_t status_row(const window* win) { return static_cast<int8_t>(win->height - 2); }

int16_t ask_count() {
    req_putn(REQ_COUNT);
    win_send(MOD_VIEWER);
    return req_getn();
}

// A list too tall for the screen ends the program when F10 opens it; after
// a resize it stays open, cut at the screen's edge.
void list_layout() {
    // The count includes the help topic, which the list does not show.
    int8_t height = static_cast<int8_t>(ask_count() - 1 + ROWS_BESIDE_ITEMS);
    module_reply.layout = {0, LIST_TOP, LIST_WIDTH, height};
    if (height > screen_info.screen_height && !win_resizing()) con::exit(1);
}

char* title_of(topic_list_state* s, int item) { return &s->titles[item * TITLE_SLOT]; }

void list_create(window* win, void** slot) {
    topic_list_state* s = static_cast<topic_list_state*>(con::malloc(sizeof(topic_list_state)));
    if (s == nullptr) con::exit(1);
    *slot = s;
    s->item_count = static_cast<int16_t>(ask_count() - 1);
    if (s->item_count < MIN_ITEMS || s->item_count > MAX_ITEMS) con::exit(1);
    s->titles = static_cast<char*>(con::malloc(static_cast<size_t>(s->item_count) * TITLE_SLOT));
    if (s->titles == nullptr) con::exit(1);
    win_frame(win, palette[LIST_FRAME]);
    win_puts(win, STATUS_TEXT, STATUS_COLUMN, status_row(win), palette[LIST_ITEM]);
    for (int i = 0; i < s->item_count; ++i) {
        req_putn(static_cast<int16_t>(i + 1));
        win_send(MOD_VIEWER);
        req_gets(title_of(s, i), TITLE_SLOT - 1);
        win_puts(win, title_of(s, i), ITEM_COLUMN, item_row(i), palette[LIST_ITEM]);
    }
    s->selection = 0;
    s->drawn = 1;
    s->filled = 0;
}

void draw_item(window* win, topic_list_state* s, int item, uint8_t attr) {
    // The highlight spans the frame's inside.
    win_fill(win, 1, item_row(item), ' ', attr, static_cast<int8_t>(LIST_WIDTH - 2));
    win_puts(win, title_of(s, item), ITEM_COLUMN, item_row(item), attr);
    s->filled |= 1u << item;
}

// The same list in its new buffer: rows as they were drawn, the highlight
// where it was.
void list_resize(window* win, topic_list_state* s) {
    win_frame(win, palette[LIST_FRAME]);
    win_puts(win, STATUS_TEXT, STATUS_COLUMN, status_row(win), palette[LIST_ITEM]);
    for (int i = 0; i < s->item_count; ++i) {
        if (s->filled & (1u << i)) {
            draw_item(win, s, i, i == s->drawn ? palette[LIST_SELECTED] : palette[LIST_ITEM]);
        } else {
            win_puts(win, title_of(s, i), ITEM_COLUMN, item_row(i), palette[LIST_ITEM]);
        }
    }
}

void list_run(window* win, void** slot) {
    topic_list_state* s = static_cast<topic_list_state*>(*slot);
    int16_t key;
    do {
        if (s->drawn != s->selection) {
            draw_item(win, s, s->drawn, palette[LIST_ITEM]);
            s->drawn = s->selection;
        }
        draw_item(win, s, s->selection, palette[LIST_SELECTED]);
        key = get_key();
        if (key == KEY_DOWN && ++s->selection >= s->item_count) s->selection = 0;
        if (key == KEY_UP && --s->selection < 0) s->selection = static_cast<int8_t>(s->item_count - 1);
    } while (key != KEY_ENTER && key != KEY_ESC);
    if (key == KEY_ENTER) {
        req_putn(REQ_SELECT);
        req_putn(static_cast<int16_t>(s->selection + 1));
        win_send(MOD_VIEWER);
    }
    module_reply.run.close_mode = CLOSE_WINDOW;
    module_reply.run.next_module = MOD_VIEWER;
}

void list_destroy(void** slot) {
    topic_list_state* s = static_cast<topic_list_state*>(*slot);
    con::free(s->titles);
    con::free(s);
}

}  // namespace

void topic_list_proc(uint8_t op, window* win, void** state_slot) {
    switch (op) {
    case OP_LAYOUT: return list_layout();
    case OP_CREATE: return list_create(win, state_slot);
    case OP_RUN: return list_run(win, state_slot);
    case OP_DESTROY: return list_destroy(state_slot);
    case OP_RESIZE: return list_resize(win, static_cast<topic_list_state*>(*state_slot));
    default: return;  // the list answers no requests
    }
}
