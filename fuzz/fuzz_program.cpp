// Runs the whole program on the headless console. The input's first bytes
// choose the screen (rows, columns, video mode); the rest are the keys as
// the keyboard gives them, and size changes. An exit through a designed path
// ends a run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "browser/program_setup.h"
#include "console/headless.h"
#include "invariants.h"
#include "window/manager.h"

constexpr uint8_t RESIZE = 0xF0;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Print jobs go to a file that nobody reads; the export lands wherever
    // the fuzzer runs, which its caller makes a scratch folder.
    setenv("LEAFTURN_PRINTER", "/dev/null", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    int rows = 1 + data[0] % 127, cols = 1 + data[1] % 127;
    static const uint8_t modes[] = {3, 7, 0, 2, 1};
    headless::reset(rows, cols, modes[data[2] % 5]);
    program_reset();
    // RESIZE and the two bytes after it change the screen's size instead.
    for (size_t i = 3; i < size; ++i) {
        if (data[i] == RESIZE && i + 2 < size) {
            headless::push_resize(data[i + 1] % 128, data[i + 2] % 128);
            i += 2;
        } else {
            headless::push_raw(data[i]);
        }
    }
    headless::set_key_hook(check_invariants);
    int status = headless::run([] { win_main(); });
    if (status != 0 && status != 1 && status != headless::OUT_OF_KEYS) abort();
    if (status == 0 && headless::live_blocks() != 0) abort();  // the normal end frees everything
    headless::set_key_hook(nullptr);
    headless::reset(1, 1);
    return 0;
}
