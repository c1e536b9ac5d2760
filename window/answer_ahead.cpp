// A key's answer drawn ahead: on a copy of the window, so that the window
// the program goes on with is untouched whichever key comes.
#include <cstddef>

#include "console/console.h"
#include "window.h"

namespace {

struct told_key {
    const window* win;
    void (*draw)(window* win, int16_t key, const void* context);
    const void* context;
};

told_key told[con::KEYS_TOLD_AHEAD];
int told_count = 0;
uint8_t copy_cells[con::MAX_SIDE * con::MAX_SIDE * CELL_BYTES];

void draw_on_copy(int code, void* context) {
    const told_key* t = static_cast<const told_key*>(context);
    window copy = *t->win;
    copy.cells = copy_cells;
    win_move_cells(copy_cells, t->win->cells, static_cast<size_t>(copy.width) * copy.height * CELL_BYTES);
    t->draw(&copy, static_cast<int16_t>(code), t->context);
}

}  // namespace

void win_expect_key(const window* win, int16_t key, bool page,
                    void (*draw)(window* win, int16_t key, const void* context), const void* context) {
    if (!win->live || told_count == con::KEYS_TOLD_AHEAD) return;
    told[told_count] = {win, draw, context};
    con::expect_key(key, page, draw_on_copy, &told[told_count]);
    ++told_count;
}

void win_forget_keys() { told_count = 0; }
