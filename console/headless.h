// The headless console: a screen of cells in memory, a scripted queue of
// keys, captured standard output and printer bytes, counters of screen
// copies, and exit as a jump back to whoever started the run.
#pragma once

#include <cstdint>
#include <string>

namespace headless {

// The run ended because the scripted keys ran out.
constexpr int OUT_OF_KEYS = -1;

struct counters {
    long puttext_calls;  // screen copies
    long puttext_cells;  // cells those copies put on the screen
    long movetext_calls;  // screen rectangles moved
};

// A fresh console: blank screen in attribute 7, no keys, no output.
void reset(int rows, int cols, uint8_t video_mode = 3);

// Keys as the keyboard gives them: codes of 256 and above arrive as 0 and
// the scan code, so push_key(336) is the Down arrow.
void push_key(int code);
void push_keys(std::initializer_list<int> codes);
void push_raw(uint8_t byte);  // one getch result, as it is
// The screen changes size before the next key is taken, as a terminal does.
void push_resize(int rows, int cols);

// Runs body until it returns (status 0) or calls exit; returns the status,
// or OUT_OF_KEYS. Memory the console handed out and never got back is freed.
int run(void (*body)());

// ---- what the program left
uint8_t char_at(int col, int row);  // 0-based screen cell
uint8_t attr_at(int col, int row);
std::string row_text(int row);      // characters of one screen row
const std::string& standard_output();
std::string& printer_bytes();
counters screen_counters();
void clear_counters();
int text_attribute();
int cursor_col();                   // from 1
int cursor_row();

// ---- memory
long live_blocks();                // blocks handed out and not yet freed
void fail_alloc_after(long count);  // the count+1-th allocation fails; -1: never

// Called at every key read, before the key is taken: a place for checks.
void set_key_hook(void (*hook)());

// Sends the printer stream to the real printer (LEAFTURN_PRINTER or the
// spooler) instead of printer_bytes.
void use_real_printer(bool real);

}  // namespace headless
