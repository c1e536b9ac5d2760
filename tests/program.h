// Helpers for tests that run the program, or parts of it, on the headless
// console: a fresh framework for every test, and screens read back as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/headless.h"

// Resets the console, the window stack, the request buffer, the palette and
// the module table (with the program's own modules).
void fresh_program(int rows = 25, int cols = 80, uint8_t video_mode = 3);

// Runs the whole program on the keys pushed so far; returns its status or
// headless::OUT_OF_KEYS.
int run_program();

// Screen rows from first to last (inclusive) as text, one string a row, with
// the frame and shade characters shown as ASCII: + - | #.
std::vector<std::string> screen_rows(int first, int last);
std::string screen_row(int row);

// How a run of the whole program is set up.
struct run_setup {
    int rows = 25, cols = 80;
    const uint8_t* manual = nullptr;  // the built-in one when null
    bool real_printer = false;        // LEAFTURN_PRINTER or the spooler, not the capture
};

// A fresh program run on keys (codes as get_key returns them); its status
// or headless::OUT_OF_KEYS.
int run_keys(const std::vector<int>& keys, const run_setup& setup = {});

// The state of the topmost viewer, or null.
struct viewer_state* top_viewer();

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { fresh_program(); }
};
