// The window manager: the stack of open windows, the module protocol, the
// main loop and the program's entry point.
#pragma once

#include <cstdint>

#include "window.h"

enum op_code : uint8_t {
    OP_LAYOUT = 0,   // write the new window's place and size into module_reply
    OP_RUN = 1,      // run the key loop; reply close_mode and next_module
    OP_CREATE = 2,   // allocate state, paint the buffer off-screen
    OP_DESTROY = 3,  // free the state
    OP_REQUEST = 4,  // answer a request from request_buffer
    OP_RESIZE = 5,   // the screen changed size: paint the buffer, now of its new size, anew
};

enum module_id : int16_t {
    MOD_TOPIC_LIST = 0,
    MOD_VIEWER = 1,
    MOD_DESKTOP = 4,
};

using module_proc = void (*)(uint8_t op, window* win, void** state_slot);

constexpr int MODULE_COUNT = 5;
constexpr int MAX_WINDOWS = 9;

// Filled by the program at start: the procedure of each module id.
extern module_proc module_table[MODULE_COUNT];

struct layout_reply {
    int8_t x, y, width, height;  // screen cells, from 0
};
// What the main loop does with the window that ran, after OP_RUN.
enum close_mode_code : int8_t {
    KEEP_WINDOW = 0,        // it stays; next_module runs
    CLOSE_WINDOW = 1,       // it closes; next_module runs
    CLOSE_RUN_BELOW = 2,    // it closes; the window below it runs
};

struct run_reply {
    int8_t close_mode;   // a close_mode_code
    int8_t next_module;  // module id to run next (not read after 2)
    int8_t unused[2];
};
// Four bytes shared by all modules; their meaning depends on the operation.
union module_reply_record {
    layout_reply layout;
    run_reply run;
};
static_assert(sizeof(module_reply_record) == 4);

extern module_reply_record module_reply;

struct stack_entry {
    int16_t module_id;
    void* state_slot;  // the module's own state pointer, moved with its entry
    window* win;
};

struct window_stack_record {
    int16_t window_count;  // 0 to MAX_WINDOWS
    stack_entry entries[MAX_WINDOWS];  // 0 is the bottom
};

extern window_stack_record window_stack;

void win_open(int16_t id);
void win_close(int16_t id);
void win_send(int16_t id);

// The entry point: clears the screen, chooses the palette, opens the desktop
// and runs windows until none is left; never returns.
[[noreturn]] void win_main();

// After the screen changed size: screen_info recorded anew, every window
// laid out again (OP_LAYOUT), given a buffer of its new size and painted
// (OP_RESIZE), bottom to top, and all shown. A size that would give a
// window no cells keeps the last layout until a usable size comes back.
void win_resize();
// True during win_resize: a layout then must not end the program.
bool win_resizing();

// An empty stack and a cleared reply, for a fresh run.
void manager_reset();
