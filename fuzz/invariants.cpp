// The window stack's count and order, each window on its entry, live for
// the running window only, and the request buffer within its 80 characters.
#include "invariants.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "window/manager.h"
#include "window/request.h"

namespace {

[[noreturn]] void broken(const char* rule) {
    fprintf(stderr, "invariant broken: %s\n", rule);
    abort();
}

}  // namespace

void check_invariants() {
    int count = window_stack.window_count;
    if (count < 1 || count > MAX_WINDOWS) broken("a key is read with 1 to 9 windows open");
    int live = 0;
    for (int i = 0; i < count; ++i) {
        const stack_entry& e = window_stack.entries[i];
        if (e.win == nullptr || e.win->cells == nullptr) broken("every entry holds a window and its cells");
        if (e.module_id != MOD_DESKTOP && e.module_id != MOD_VIEWER && e.module_id != MOD_TOPIC_LIST)
            broken("every entry names a module of this program");
        if (e.win->width <= 0 || e.win->height <= 0) broken("every window has cells");
        for (int j = 0; j < i; ++j)
            if (window_stack.entries[j].win == e.win) broken("no window stands on two entries");
        if (e.win->live > 1) broken("live is 0 or 1");
        live += e.win->live;
    }
    if (live != 1 || window_stack.entries[count - 1].win->live != 1) broken("live is set for the running window only");
    if (memchr(request_buffer, '\0', REQ_BUFFER) == nullptr) broken("the request buffer ends within 80 characters");
    if (strlen(request_buffer) != 0) broken("no key is read in the middle of an exchange");
    // This program's only stacks: desktop and viewer, and the list on top.
    if (count < 2 || count > 3) broken("two or three windows are open at a key read");
    if (window_stack.entries[0].module_id != MOD_DESKTOP || window_stack.entries[1].module_id != MOD_VIEWER ||
        (count == 3 && window_stack.entries[2].module_id != MOD_TOPIC_LIST))
        broken("the stack is desktop, viewer and perhaps the list, in that order");
}
