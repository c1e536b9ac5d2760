// The window stack and the main loop. The manager never paints a window: it
// copies whole buffers to the screen and rebuilds the screen under a closing
// window from the other windows' buffers.
#include "manager.h"

#include <cstring>

#include "console/console.h"
#include "palette.h"
#include "screen.h"

module_proc module_table[MODULE_COUNT];
module_reply_record module_reply;
window_stack_record window_stack;

namespace {

void call_module(int16_t id, uint8_t op, window* win, void** slot) {
    if (id < 0 || id >= MODULE_COUNT || module_table[id] == nullptr) return;
    module_table[id](op, win, slot);
}

// Index of the topmost window of module id, or -1.
int find_top(int16_t id) {
    for (int i = window_stack.window_count - 1; i >= 0; --i)
        if (window_stack.entries[i].module_id == id) return i;
    return -1;
}

// Copies into c every cell that window o covers on the screen.
void copy_overlap(window* c, const window* o) {
    int left = c->x > o->x ? c->x : o->x;
    int right = c->x + c->width < o->x + o->width ? c->x + c->width : o->x + o->width;
    int top = c->y > o->y ? c->y : o->y;
    int bottom = c->y + c->height < o->y + o->height ? c->y + c->height : o->y + o->height;
    if (left >= right) return;
    for (int row = top; row < bottom; ++row) {
        memcpy(&c->cells[((row - c->y) * c->width + (left - c->x)) * CELL_BYTES],
               &o->cells[((row - o->y) * o->width + (left - o->x)) * CELL_BYTES],
               static_cast<size_t>(right - left) * CELL_BYTES);
    }
}

// Brings entry n to the top of the stack; the entries above move down.
void raise_entry(int n) {
    stack_entry moved = window_stack.entries[n];
    for (int i = n; i < window_stack.window_count - 1; ++i) window_stack.entries[i] = window_stack.entries[i + 1];
    window_stack.entries[window_stack.window_count - 1] = moved;
}

// The run index after a reply; n is the index that just ran.
int next_index(int n) {
    int count = window_stack.window_count;
    if (module_reply.run.close_mode == CLOSE_RUN_BELOW) {
        // The window below runs; if there is none, the top one does.
        return n - 1 >= 0 && n - 1 < count ? n - 1 : count - 1;
    }
    for (int i = count - 1; i >= 1; --i)
        if (window_stack.entries[i].module_id == module_reply.run.next_module) return i;
    return 0;
}

bool resizing = false;

// Gives a window the place and size of a layout, and a buffer of that size.
void take_layout(window* win, const layout_reply& layout) {
    uint8_t* cells = static_cast<uint8_t*>(con::malloc(static_cast<size_t>(layout.width) * layout.height * CELL_BYTES));
    if (cells == nullptr) con::exit(1);
    con::free(win->cells);
    win->cells = cells;
    win->x = layout.x;
    win->y = layout.y;
    win->width = layout.width;
    win->height = layout.height;
}

void main_loop() {
    int n = window_stack.window_count - 1;
    while (window_stack.window_count > 0) {
        if (n != window_stack.window_count - 1) {
            raise_entry(n);
            n = window_stack.window_count - 1;
        }
        stack_entry* entry = &window_stack.entries[n];
        win_show(entry->win);
        entry->win->live = 1;
        call_module(entry->module_id, OP_RUN, entry->win, &entry->state_slot);
        // Entry n may now hold another window: a close below shifted it down.
        window_stack.entries[n].win->live = 0;
        if (module_reply.run.close_mode != KEEP_WINDOW) win_close(window_stack.entries[n].module_id);
        n = next_index(n);
    }
}

}  // namespace

void win_open(int16_t id) {
    if (window_stack.window_count >= MAX_WINDOWS) con::exit(1);
    call_module(id, OP_LAYOUT, nullptr, nullptr);
    stack_entry* entry = &window_stack.entries[window_stack.window_count];
    window* win = static_cast<window*>(con::malloc(sizeof(window)));
    if (win == nullptr) con::exit(1);
    win->live = 0;
    win->cells = nullptr;
    entry->win = win;
    if (module_reply.layout.width <= 0 || module_reply.layout.height <= 0) con::exit(1);
    take_layout(win, module_reply.layout);
    call_module(id, OP_CREATE, win, &entry->state_slot);
    entry->module_id = id;
    ++window_stack.window_count;
}

void win_send(int16_t id) {
    int i = find_top(id);
    if (i < 0) return;
    call_module(id, OP_REQUEST, window_stack.entries[i].win, &window_stack.entries[i].state_slot);
}

void win_close(int16_t id) {
    int d = find_top(id);
    if (d < 0) return;
    window* closing = window_stack.entries[d].win;
    for (int s = 0; s < window_stack.window_count; ++s)
        if (s != d) copy_overlap(closing, window_stack.entries[s].win);
    win_show(closing);
    call_module(id, OP_DESTROY, closing, &window_stack.entries[d].state_slot);
    con::free(closing->cells);
    con::free(closing);
    --window_stack.window_count;
    // The old top entry keeps its values: the main loop reads it after a run.
    for (int i = d; i < window_stack.window_count; ++i) window_stack.entries[i] = window_stack.entries[i + 1];
}

void win_main() {
    con::clrscr();
    con::gotoxy(80, 25);
    palette_choose();
    con::on_resize(win_resize);
    win_open(MOD_DESKTOP);
    main_loop();
    con::textattr(7);
    con::clrscr();
    con::exit(0);
}

void win_resize() {
    screen_info_record before = screen_info;
    module_reply_record reply = module_reply;  // the running module's, kept
    screen_record();
    resizing = true;
    // Every layout first, so that a size too small for one window changes none.
    layout_reply layouts[MAX_WINDOWS];
    bool usable = true;
    for (int i = 0; i < window_stack.window_count; ++i) {
        call_module(window_stack.entries[i].module_id, OP_LAYOUT, nullptr, nullptr);
        layouts[i] = module_reply.layout;
        if (layouts[i].width <= 0 || layouts[i].height <= 0) usable = false;
    }
    uint8_t live[MAX_WINDOWS];
    for (int i = 0; i < window_stack.window_count; ++i) {
        stack_entry* entry = &window_stack.entries[i];
        live[i] = entry->win->live;
        entry->win->live = 0;  // painted off-screen, then shown once
        if (!usable) continue;
        take_layout(entry->win, layouts[i]);
        call_module(entry->module_id, OP_RESIZE, entry->win, &entry->state_slot);
    }
    if (!usable) screen_info = before;
    resizing = false;
    for (int i = 0; i < window_stack.window_count; ++i) {
        win_show(window_stack.entries[i].win);
        window_stack.entries[i].win->live = live[i];
    }
    module_reply = reply;
}

bool win_resizing() { return resizing; }

void manager_reset() {
    memset(&window_stack, 0, sizeof window_stack);
    memset(&module_reply, 0, sizeof module_reply);
    resizing = false;
}
