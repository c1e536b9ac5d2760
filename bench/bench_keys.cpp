// A fixed key script on the headless console, for counting instructions per
// key under callgrind:  bench_keys REPEATS  (0 runs the start and the end only)
#include <cstdlib>

#include "browser/program_setup.h"
#include "console/headless.h"
#include "window/keys.h"
#include "window/manager.h"

namespace {

// 40 keys: scrolling, paging, topics, help, the list.
const int SCRIPT[] = {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_UP,  KEY_PGDN, KEY_PGUP, KEY_END,  KEY_HOME, KEY_RIGHT, KEY_DOWN,
                      KEY_PGDN, KEY_LEFT, KEY_F1,   KEY_DOWN, KEY_ESC, KEY_F10,  KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_END,
                      KEY_UP,   KEY_UP,   KEY_PGUP, KEY_HOME, KEY_RIGHT, KEY_RIGHT, KEY_F10, KEY_UP,   KEY_ESC,   KEY_DOWN,
                      KEY_DOWN, KEY_PGDN, KEY_PGDN, KEY_PGDN, KEY_HOME, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_DOWN,  KEY_UP};

}  // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::atoi(argv[1]) : 10;
    headless::reset(25, 80);
    program_reset();
    for (int r = 0; r < repeats; ++r)
        for (int key : SCRIPT) headless::push_key(key);
    headless::push_key(KEY_ESC);
    return headless::run([] { win_main(); }) == 0 ? 0 : 1;
}
