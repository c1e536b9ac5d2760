// The headless console, for tests, the fuzzer and benchmarks.
#include "headless.h"

#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

#include "console.h"
#include "printed_text.h"
#include "streams_internal.h"

namespace headless {
namespace {


// The state both namespaces below share. A test fills the key queue and starts run; the program's
// calls in con then change the screen, the texts and the counters, which the headless functions
// read back. Cells are packed by the current width, not by MAX_SIDE, so a change of cols moves the
// place of every row but the first.
struct console_record {
    int rows, cols;
    uint8_t video_mode;
    uint8_t attr;
    int cursor_col, cursor_row;
    // Character, then attribute, for each cell: with 80 columns, column 3 of row 2 (both from 0)
    // is at (2 * 80 + 3) * 2 = 326, its attribute at 327.
    uint8_t screen[con::MAX_SIDE * con::MAX_SIDE * 2];
    uint8_t moved_from[con::MAX_SIDE * con::MAX_SIDE * 2];  // the screen before a movetext
    std::deque<int> keys;        // bytes, and size changes as RESIZE_MARK - (rows * 1000 + cols)
    void (*resize_handler)();
    std::string out;
    std::string printed;
    counters count;
    std::set<void*> blocks;
    // Counts down with each allocation and stays at 0, where all further ones fail.
    long allocations_left;  // -1: unlimited
    bool running;
    // Good only while run is on the stack: getch and exit jump here.
    jmp_buf exit_jump;
    void (*key_hook)();
};

console_record console_state;

// Key bytes are 0 to 255, so an entry at or below this can only be a size change.
constexpr int RESIZE_MARK = -1;

void capture_printer(const uint8_t* bytes, size_t size) {
    console_state.printed.append(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace

void reset(int rows, int cols, uint8_t video_mode) {
    console_state.rows = rows < 1 ? 1 : rows > con::MAX_SIDE ? con::MAX_SIDE : rows;
    console_state.cols = cols < 1 ? 1 : cols > con::MAX_SIDE ? con::MAX_SIDE : cols;
    console_state.video_mode = video_mode;
    console_state.attr = 7;
    console_state.cursor_col = console_state.cursor_row = 1;
    for (int i = 0; i < con::MAX_SIDE * con::MAX_SIDE; ++i) {
        console_state.screen[2 * i] = ' ';
        console_state.screen[2 * i + 1] = 7;
    }
    console_state.keys.clear();
    console_state.resize_handler = nullptr;
    console_state.out.clear();
    console_state.printed.clear();
    console_state.count = {};
    // Blocks the last run never gave back are freed while the set still names them.
    for (void* block : console_state.blocks) std::free(block);
    console_state.blocks.clear();
    console_state.allocations_left = -1;
    // A write to a pipe whose reader has gone then fails with an error instead of killing the test
    // process.
    signal(SIGPIPE, SIG_IGN);
    con::printer_capture(capture_printer);
}

void push_key(int code) {
    // An extended key takes two entries, so two getch calls: 336 is queued as 0, then 80.
    if (code >= 256) {
        console_state.keys.push_back(0);
        console_state.keys.push_back(static_cast<uint8_t>(code - 256));
    } else {
        console_state.keys.push_back(static_cast<uint8_t>(code));
    }
}

void push_keys(std::initializer_list<int> codes) {
    for (int code : codes) push_key(code);
}

void push_raw(uint8_t byte) { console_state.keys.push_back(byte); }

// 25 rows of 80 columns become -1 - 25080 = -25081. Columns must stay below 1000, or they would
// run into the rows.
void push_resize(int rows, int cols) { console_state.keys.push_back(RESIZE_MARK - (rows * 1000 + cols)); }

namespace {

// The screen at its new size, blank; the cells of the old one are gone.
void apply_resize(int mark) {
    // Undoes push_resize: -25081 gives 25080, then 25 rows and 80 columns, each held to 1 to
    // MAX_SIDE.
    int size = RESIZE_MARK - mark;
    int rows = size / 1000, cols = size % 1000;
    console_state.rows = rows < 1 ? 1 : rows > con::MAX_SIDE ? con::MAX_SIDE : rows;
    console_state.cols = cols < 1 ? 1 : cols > con::MAX_SIDE ? con::MAX_SIDE : cols;
    for (int i = 0; i < con::MAX_SIDE * con::MAX_SIDE; ++i) {
        console_state.screen[2 * i] = ' ';
        console_state.screen[2 * i + 1] = 7;
    }
    // Called last, so that the handler finds the new size and a blank screen and can paint at
    // once.
    if (console_state.resize_handler != nullptr) console_state.resize_handler();
}

}  // namespace

int run(void (*body)()) {
    // Gives 0 when the jump point is set; after a longjmp control comes back here with the value
    // passed to it.
    int jumped = setjmp(console_state.exit_jump);
    if (jumped == 0) {
        console_state.running = true;
        body();
        console_state.running = false;
        return 0;
    }
    console_state.running = false;
    // 1 is getch without keys; exit sends its status plus 2, so 2 is status 0 and 5 is status 3.
    return jumped == 1 ? OUT_OF_KEYS : jumped - 2;
}

// Counts from 0, unlike the con calls, and does not clip: the caller keeps to the current rows and
// columns.
uint8_t char_at(int col, int row) { return console_state.screen[(row * console_state.cols + col) * 2]; }
uint8_t attr_at(int col, int row) { return console_state.screen[(row * console_state.cols + col) * 2 + 1]; }

std::string row_text(int row) {
    std::string text;
    for (int col = 0; col < console_state.cols; ++col) text += static_cast<char>(char_at(col, row));
    return text;
}

const std::string& standard_output() { return console_state.out; }
std::string& printer_bytes() { return console_state.printed; }
counters screen_counters() { return console_state.count; }
void clear_counters() { console_state.count = {}; }
int text_attribute() { return console_state.attr; }
int cursor_col() { return console_state.cursor_col; }
int cursor_row() { return console_state.cursor_row; }
long live_blocks() { return static_cast<long>(console_state.blocks.size()); }
// With 2, two allocations succeed and the third and all later ones give null, until this or reset
// sets the count anew.
void fail_alloc_after(long count) { console_state.allocations_left = count; }
void set_key_hook(void (*hook)()) { console_state.key_hook = hook; }
void use_real_printer(bool real) { con::printer_capture(real ? nullptr : capture_printer); }

}  // namespace headless

// ---- the console services
namespace con {

using headless::console_state;

void gettextinfo(text_info* info) {
    info->video_mode = console_state.video_mode;
    info->screen_height = static_cast<uint8_t>(console_state.rows);
    info->screen_width = static_cast<uint8_t>(console_state.cols);
}

void clrscr() {
    // Blanks take the current attribute, where reset and a resize use 7.
    for (int i = 0; i < console_state.rows * console_state.cols; ++i) {
        console_state.screen[2 * i] = ' ';
        console_state.screen[2 * i + 1] = console_state.attr;
    }
    console_state.cursor_col = console_state.cursor_row = 1;
}

void textattr(uint8_t attr) { console_state.attr = attr; }

void gotoxy(int col, int row) {
    if (col < 1 || row < 1 || col > console_state.cols || row > console_state.rows) return;
    console_state.cursor_col = col;
    console_state.cursor_row = row;
}

void puttext(int left, int top, int right, int bottom, const uint8_t* source) {
    int width = right - left + 1;
    // Counted before the test for an empty rectangle, so a call that draws nothing still shows.
    ++console_state.count.puttext_calls;
    if (width <= 0 || bottom < top) return;
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            if (row < 1 || row > console_state.rows || col < 1 || col > console_state.cols) continue;
            // Indexed by the unclipped width, so cells off the screen still use up their source:
            // with left 0 and right 3, column 1 reads the second pair of each row.
            const uint8_t* cell = source + ((row - top) * width + (col - left)) * 2;
            console_state.screen[((row - 1) * console_state.cols + col - 1) * 2] = cell[0];
            console_state.screen[((row - 1) * console_state.cols + col - 1) * 2 + 1] = cell[1];
            ++console_state.count.puttext_cells;
        }
    }
}

void movetext(int left, int top, int right, int bottom, int dest_left, int dest_top) {
    ++console_state.count.movetext_calls;
    // From a copy, so that an overlap reads the cells as they were.
    memcpy(console_state.moved_from, console_state.screen, sizeof console_state.screen);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            int to_x = dest_left + x - left, to_y = dest_top + y - top;
            // Source and target are both clipped; moving rows 2 to 25 up by one leaves row 25 as
            // it was.
            if (y < 1 || y > console_state.rows || x < 1 || x > console_state.cols) continue;
            if (to_y < 1 || to_y > console_state.rows || to_x < 1 || to_x > console_state.cols) continue;
            memcpy(&console_state.screen[((to_y - 1) * console_state.cols + to_x - 1) * 2],
                   &console_state.moved_from[((y - 1) * console_state.cols + x - 1) * 2], 2);
        }
}

void on_resize(void (*handler)()) { console_state.resize_handler = handler; }

void expect_key(int, bool, void (*)(int, void*), void*) {}  // no terminal to send anything ahead to

int getch() {
    // Takes all size changes at the front of the queue, so that what is read next is a key.
    while (!console_state.keys.empty() && console_state.keys.front() <= headless::RESIZE_MARK) {
        int mark = console_state.keys.front();
        console_state.keys.pop_front();
        headless::apply_resize(mark);
    }
    // Runs before the test for an empty queue, so a hook can still push the key that this call
    // returns.
    if (console_state.key_hook != nullptr) console_state.key_hook();
    if (console_state.keys.empty()) longjmp(console_state.exit_jump, 1);
    int key = console_state.keys.front();
    console_state.keys.pop_front();
    return key;
}

void printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printed_text printed = format_printed(format, args);
    va_end(args);
    console_state.out.append(printed.text, printed.length);
}

void* malloc(size_t size) {
    // Tested before the count goes down; a negative count passes both tests and never changes.
    if (console_state.allocations_left == 0) return nullptr;
    if (console_state.allocations_left > 0) --console_state.allocations_left;
    // A size of 0 still gets a block of its own, so null always means failure.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) console_state.blocks.insert(block);
    return block;
}

void free(void* block) {
    if (block == nullptr) return;
    console_state.blocks.erase(block);
    std::free(block);
}

void exit(int status) {
    if (!console_state.running) std::abort();  // exit outside a run is a fault of the test
    // The 2 keeps status 0 apart from the 1 of getch, and from 0, which longjmp would turn into 1.
    longjmp(console_state.exit_jump, status + 2);
}

}  // namespace con
