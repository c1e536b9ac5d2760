// The headless run of the whole program, shared by the tests.
#include "program.h"

#include "browser/program_setup.h"
#include "browser/viewer.h"
#include "window/manager.h"

// Puts the headless console and the program's state back to a known start, runs win_main on queued
// keys, and reads the result back as text or as a viewer's state. The reset comes first in
// run_keys, so the printer, the manual and the keys are set on top of it.
void fresh_program(int rows, int cols, uint8_t video_mode) {
    headless::reset(rows, cols, video_mode);
    program_reset();
}

int run_program() { return headless::run([] { win_main(); }); }

int run_keys(const std::vector<int>& keys, const run_setup& setup) {
    fresh_program(setup.rows, setup.cols);
    headless::use_real_printer(setup.real_printer);
    if (setup.manual != nullptr) viewer_manual = setup.manual;
    for (int k : keys) headless::push_key(k);
    return run_program();
}

std::string screen_row(int row) {
    std::string text = headless::row_text(row);
    for (char& c : text) {
        // Where char is signed, 0xDA would be negative and match no case, hence the cast.
        switch (static_cast<uint8_t>(c)) {
        case 0xDA: case 0xBF: case 0xC0: case 0xD9: c = '+'; break;
        case 0xC4: c = '-'; break;
        case 0xB3: c = '|'; break;
        case 0xB1: c = '#'; break;
        default: break;
        }
    }
    return text;
}

std::vector<std::string> screen_rows(int first, int last) {
    std::vector<std::string> rows;
    for (int row = first; row <= last; ++row) rows.push_back(screen_row(row));
    return rows;
}

viewer_state* top_viewer() {
    // Searched from the top down, so the first viewer found is the topmost.
    for (int i = window_stack.window_count - 1; i >= 0; --i)
        if (window_stack.entries[i].module_id == MOD_VIEWER)
            return static_cast<viewer_state*>(window_stack.entries[i].state_slot);
    return nullptr;
}
