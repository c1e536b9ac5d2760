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
#include "streams_internal.h"

namespace headless {
namespace {

constexpr int MAX_SIDE = 127;

struct console_record {
    int rows, cols;
    uint8_t video_mode;
    uint8_t attr;
    int cursor_col, cursor_row;
    uint8_t screen[MAX_SIDE * MAX_SIDE * 2];
    uint8_t moved_from[MAX_SIDE * MAX_SIDE * 2];  // the screen before a movetext
    std::deque<int> keys;        // bytes, and size changes as RESIZE_MARK - (rows * 1000 + cols)
    void (*resize_handler)();
    std::string out;
    std::string printed;
    counters count;
    std::set<void*> blocks;
    long allocations_left;  // -1: unlimited
    bool running;
    jmp_buf exit_jump;
    void (*key_hook)();
};

console_record c;

constexpr int RESIZE_MARK = -1;

void capture_printer(const uint8_t* bytes, size_t size) { c.printed.append(reinterpret_cast<const char*>(bytes), size); }

}  // namespace

void reset(int rows, int cols, uint8_t video_mode) {
    c.rows = rows < 1 ? 1 : rows > MAX_SIDE ? MAX_SIDE : rows;
    c.cols = cols < 1 ? 1 : cols > MAX_SIDE ? MAX_SIDE : cols;
    c.video_mode = video_mode;
    c.attr = 7;
    c.cursor_col = c.cursor_row = 1;
    for (int i = 0; i < MAX_SIDE * MAX_SIDE; ++i) {
        c.screen[2 * i] = ' ';
        c.screen[2 * i + 1] = 7;
    }
    c.keys.clear();
    c.resize_handler = nullptr;
    c.out.clear();
    c.printed.clear();
    c.count = {};
    for (void* block : c.blocks) std::free(block);
    c.blocks.clear();
    c.allocations_left = -1;
    signal(SIGPIPE, SIG_IGN);
    con::printer_capture(capture_printer);
}

void push_key(int code) {
    if (code >= 256) {
        c.keys.push_back(0);
        c.keys.push_back(static_cast<uint8_t>(code - 256));
    } else {
        c.keys.push_back(static_cast<uint8_t>(code));
    }
}

void push_keys(std::initializer_list<int> codes) {
    for (int code : codes) push_key(code);
}

void push_raw(uint8_t byte) { c.keys.push_back(byte); }

void push_resize(int rows, int cols) { c.keys.push_back(RESIZE_MARK - (rows * 1000 + cols)); }

namespace {

// The screen at its new size, blank; the cells of the old one are gone.
void apply_resize(int mark) {
    int size = RESIZE_MARK - mark;
    int rows = size / 1000, cols = size % 1000;
    c.rows = rows < 1 ? 1 : rows > MAX_SIDE ? MAX_SIDE : rows;
    c.cols = cols < 1 ? 1 : cols > MAX_SIDE ? MAX_SIDE : cols;
    for (int i = 0; i < MAX_SIDE * MAX_SIDE; ++i) {
        c.screen[2 * i] = ' ';
        c.screen[2 * i + 1] = 7;
    }
    if (c.resize_handler != nullptr) c.resize_handler();
}

}  // namespace

int run(void (*body)()) {
    int jumped = setjmp(c.exit_jump);
    if (jumped == 0) {
        c.running = true;
        body();
        c.running = false;
        return 0;
    }
    c.running = false;
    return jumped == 1 ? OUT_OF_KEYS : jumped - 2;
}

uint8_t char_at(int col, int row) { return c.screen[(row * c.cols + col) * 2]; }
uint8_t attr_at(int col, int row) { return c.screen[(row * c.cols + col) * 2 + 1]; }

std::string row_text(int row) {
    std::string text;
    for (int col = 0; col < c.cols; ++col) text += static_cast<char>(char_at(col, row));
    return text;
}

const std::string& standard_output() { return c.out; }
std::string& printer_bytes() { return c.printed; }
counters screen_counters() { return c.count; }
void clear_counters() { c.count = {}; }
int text_attribute() { return c.attr; }
int cursor_col() { return c.cursor_col; }
int cursor_row() { return c.cursor_row; }
long live_blocks() { return static_cast<long>(c.blocks.size()); }
void fail_alloc_after(long count) { c.allocations_left = count; }
void set_key_hook(void (*hook)()) { c.key_hook = hook; }
void use_real_printer(bool real) { con::printer_capture(real ? nullptr : capture_printer); }

}  // namespace headless

// ---- the console services
namespace con {

using headless::c;

void gettextinfo(text_info* info) {
    info->video_mode = c.video_mode;
    info->screen_height = static_cast<uint8_t>(c.rows);
    info->screen_width = static_cast<uint8_t>(c.cols);
}

void clrscr() {
    for (int i = 0; i < c.rows * c.cols; ++i) {
        c.screen[2 * i] = ' ';
        c.screen[2 * i + 1] = c.attr;
    }
    c.cursor_col = c.cursor_row = 1;
}

void textattr(uint8_t attr) { c.attr = attr; }

void gotoxy(int col, int row) {
    if (col < 1 || row < 1 || col > c.cols || row > c.rows) return;
    c.cursor_col = col;
    c.cursor_row = row;
}

void puttext(int left, int top, int right, int bottom, const uint8_t* source) {
    int width = right - left + 1;
    ++c.count.puttext_calls;
    if (width <= 0 || bottom < top) return;
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            if (row < 1 || row > c.rows || col < 1 || col > c.cols) continue;
            const uint8_t* cell = source + ((row - top) * width + (col - left)) * 2;
            c.screen[((row - 1) * c.cols + col - 1) * 2] = cell[0];
            c.screen[((row - 1) * c.cols + col - 1) * 2 + 1] = cell[1];
            ++c.count.puttext_cells;
        }
    }
}

void movetext(int left, int top, int right, int bottom, int dest_left, int dest_top) {
    ++c.count.movetext_calls;
    // From a copy, so that an overlap reads the cells as they were.
    memcpy(c.moved_from, c.screen, sizeof c.screen);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            int to_x = dest_left + x - left, to_y = dest_top + y - top;
            if (y < 1 || y > c.rows || x < 1 || x > c.cols) continue;
            if (to_y < 1 || to_y > c.rows || to_x < 1 || to_x > c.cols) continue;
            memcpy(&c.screen[((to_y - 1) * c.cols + to_x - 1) * 2], &c.moved_from[((y - 1) * c.cols + x - 1) * 2], 2);
        }
}

void on_resize(void (*handler)()) { c.resize_handler = handler; }

int getch() {
    while (!c.keys.empty() && c.keys.front() <= headless::RESIZE_MARK) {
        int mark = c.keys.front();
        c.keys.pop_front();
        headless::apply_resize(mark);
    }
    if (c.key_hook != nullptr) c.key_hook();
    if (c.keys.empty()) longjmp(c.exit_jump, 1);
    int key = c.keys.front();
    c.keys.pop_front();
    return key;
}

void printf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0) c.out.append(text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

void* malloc(size_t size) {
    if (c.allocations_left == 0) return nullptr;
    if (c.allocations_left > 0) --c.allocations_left;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) c.blocks.insert(block);
    return block;
}

void free(void* block) {
    if (block == nullptr) return;
    c.blocks.erase(block);
    std::free(block);
}

void exit(int status) {
    if (!c.running) std::abort();  // exit outside a run is a fault of the test
    longjmp(c.exit_jump, status + 2);
}

}  // namespace con
