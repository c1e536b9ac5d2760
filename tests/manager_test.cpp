// The window manager with small test modules: opening, closing with the
// screen rebuilt from the other windows, requests, the choice of the next
// window in the main loop, the palettes and the way out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "window/manager.h"
#include "window/palette.h"
#include "window/screen.h"
#include "window/request.h"

namespace {

// ---- test modules: ids 0 to 4, each with a layout, a fill character, and a
// script of actions for its runs.
struct run_step {
    // 0 keeps the window open, 1 and 3 close it and go on with next_module, 2 closes it and goes
    // on with the window below.
    int8_t close_mode;
    int8_t next_module;
    std::function<void(window*)> before;  // what the run does first
};

struct module_setup {
    layout_reply layout;
    char fill;
    std::vector<run_step> runs;
    // Steps are used up across the runs of the module, so a window that runs twice gets its second
    // step the second time.
    size_t next_run;
};

// Shared by the tests and test_proc, since a module is a bare function with nowhere else to find
// its script. SetUp fills it anew for each test.
module_setup setups[MODULE_COUNT];
std::vector<std::string> calls;  // "id:op"

const char* op_name(uint8_t op) {
    static const char* names[] = {"layout", "run", "create", "destroy", "request"};
    return op < 5 ? names[op] : "?";
}

// One instance per id gives module_table a plain function that still knows which setup is its own.
// A call is logged before it is handled, so a run that ends the program is in calls too.
template <int ID>
void test_proc(uint8_t op, window* win, void** slot) {
    module_setup& m = setups[ID];
    calls.push_back(std::to_string(ID) + ":" + op_name(op));
    switch (op) {
    case OP_LAYOUT: module_reply.layout = m.layout; break;
    case OP_CREATE:
        *slot = win;  // the slot carries the module's own pointer
        // Rows are filled one by one, each for the full width. The attribute carries the id, so a
        // cell of module 4 shows as 'e' in 0x14 and tells which window it came from.
        win_fill(win, 0, 0, static_cast<uint8_t>(m.fill), 0x10 + ID, win->width);
        for (int r = 1; r < win->height; ++r)
            win_fill(win, 0, static_cast<int8_t>(r), static_cast<uint8_t>(m.fill), 0x10 + ID, win->width);
        break;
    case OP_RUN: {
        EXPECT_EQ(win->live, 1);
        EXPECT_EQ(*slot, win) << "a module gets its own entry's slot";
        // Status 99 marks a loop that was still going when the script ran out; a loop that ended
        // by itself gives 0.
        if (m.next_run >= m.runs.size()) con::exit(99);  // the script is over
        run_step step = m.runs[m.next_run++];
        if (step.before) step.before(win);
        // Written after the step's own action, because a win_open in there sends OP_LAYOUT to a
        // module, which writes to the same module_reply.
        module_reply.run.close_mode = step.close_mode;
        module_reply.run.next_module = step.next_module;
        break;
    }
    case OP_REQUEST: req_puts(std::to_string(ID).c_str()); break;
    default: break;
    }
}

class Manager : public ::testing::Test {
protected:
    // Tests that loop over cases call this again by hand, so it has to reset what a case can leave
    // behind: the console, the window stack, the requests, the log and the scripts.
    void SetUp() override {
        headless::reset(25, 80);
        manager_reset();
        req_reset();
        calls.clear();
        module_table[0] = test_proc<0>;
        module_table[1] = test_proc<1>;
        module_table[2] = test_proc<2>;
        module_table[3] = test_proc<3>;
        module_table[4] = test_proc<4>;
        // Without a layout of its own a module covers the whole 80 by 25 screen; fill characters
        // run from 'a' for id 0 to 'e' for id 4.
        for (int i = 0; i < MODULE_COUNT; ++i) setups[i] = {{0, 0, 80, 25}, static_cast<char>('a' + i), {}, 0};
    }
    // The ids on the stack, bottom first.
    static std::string stack_ids() {
        std::string s;
        for (int i = 0; i < window_stack.window_count; ++i) s += std::to_string(window_stack.entries[i].module_id);
        return s;
    }
};

TEST_F(Manager, OpenAsksLayoutThenCreatesWithTheWindowNotLive) {
    setups[1].layout = {2, 3, 10, 4};
    EXPECT_EQ(headless::run([] { win_open(1); }), 0);
    ASSERT_EQ(window_stack.window_count, 1);
    window* w = window_stack.entries[0].win;
    EXPECT_EQ(w->x, 2);
    EXPECT_EQ(w->y, 3);
    EXPECT_EQ(w->width, 10);
    EXPECT_EQ(w->height, 4);
    EXPECT_EQ(w->live, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"1:layout", "1:create"}));
    EXPECT_EQ(headless::screen_counters().puttext_calls, 0) << "creation paints off-screen";
}

TEST_F(Manager, TheTenthOpenEndsWithStatusOneAndCallsNoModule) {
    int status = headless::run([] {
        for (int i = 0; i < MAX_WINDOWS; ++i) win_open(1);
        // Cleared once the stack is full: if calls is still empty afterwards, the limit was
        // checked before OP_LAYOUT was sent.
        calls.clear();
        win_open(1);
    });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(window_stack.window_count, MAX_WINDOWS);
}

TEST_F(Manager, ALayoutWithNoCellsEndsWithStatusOne) {
    for (layout_reply bad : {layout_reply{0, 0, 0, 5}, layout_reply{0, 0, 5, 0}, layout_reply{0, 0, -3, 5}}) {
        SetUp();
        setups[1].layout = bad;
        EXPECT_EQ(headless::run([] { win_open(1); }), 1);
        EXPECT_EQ(window_stack.window_count, 0);
    }
}

TEST_F(Manager, FailedAllocationsEndWithStatusOne) {
    for (long allowed : {0L, 1L}) {  // the record, then the cell buffer
        SetUp();
        headless::fail_alloc_after(allowed);
        EXPECT_EQ(headless::run([] { win_open(1); }), 1);
    }
}

TEST_F(Manager, CloseRebuildsTheScreenFromTheOtherWindowsWithOneCopy) {
    // The bottom window takes columns 0 to 11 and rows 0 to 5, the middle one columns 2 to 7 and
    // rows 1 to 3, the top one columns 5 to 9 and rows 2 to 4. Row 2 therefore reads two e, three
    // b, five a, two e.
    setups[4].layout = {0, 0, 12, 6};  // bottom, 'e'
    setups[1].layout = {2, 1, 6, 3};   // middle, 'b'
    setups[0].layout = {5, 2, 5, 3};   // top, overlaps the middle from above, 'a'
    ASSERT_EQ(headless::run([] {
                  win_open(4);
                  win_open(1);
                  win_open(0);
                  for (int i = 0; i < 3; ++i) win_show(window_stack.entries[i].win);
              }),
              0);
    EXPECT_EQ(headless::row_text(2).substr(0, 12), "eebbbaaaaaee");
    headless::clear_counters();
    calls.clear();
    EXPECT_EQ(headless::run([] { win_close(1); }), 0);
    // The closed window is 6 by 3. One copy of 18 cells means its rectangle was put together
    // before anything went to the screen.
    EXPECT_EQ(headless::screen_counters().puttext_calls, 1);
    EXPECT_EQ(headless::screen_counters().puttext_cells, 18) << "the closing rectangle, once";
    EXPECT_EQ(headless::row_text(1).substr(0, 12), "eeeeeeeeeeee");
    EXPECT_EQ(headless::row_text(2).substr(0, 12), "eeeeeaaaaaee") << "the upper window stays";
    EXPECT_EQ(headless::row_text(3).substr(0, 12), "eeeeeaaaaaee");
    EXPECT_EQ(headless::attr_at(2, 2), 0x14) << "attributes come back too";
    EXPECT_EQ(calls, (std::vector<std::string>{"1:destroy"}));
    EXPECT_EQ(stack_ids(), "40");
}

TEST_F(Manager, ClosingTheBottomWindowKeepsItsOwnCellsWhereNothingCoversIt) {
    setups[4].layout = {0, 0, 10, 4};
    setups[1].layout = {0, 1, 10, 3};
    ASSERT_EQ(headless::run([] {
                  win_open(4);
                  win_open(1);
                  win_show(window_stack.entries[0].win);
                  win_show(window_stack.entries[1].win);
                  win_close(4);
              }),
              0);
    // Row 0 belonged to the closed window alone, and with no window beneath it there is nothing to
    // paint there, so its old cells stay.
    EXPECT_EQ(headless::row_text(0).substr(0, 10), "eeeeeeeeee");
    EXPECT_EQ(headless::row_text(1).substr(0, 10), "bbbbbbbbbb");
    EXPECT_EQ(stack_ids(), "1");
}

TEST_F(Manager, SendAndCloseAddressTheTopmostWindowOfAnId) {
    ASSERT_EQ(headless::run([] {
                  win_open(1);
                  win_open(4);
                  win_open(1);
              }),
              0);
    // Kept for its address: win_close below removes this window, so the pointer may be compared
    // afterwards but not followed.
    window* upper = window_stack.entries[2].win;
    calls.clear();
    EXPECT_EQ(headless::run([] { win_send(1); }), 0);
    char answer[8];
    EXPECT_STREQ(req_gets(answer, 7), "1");
    EXPECT_EQ(calls, (std::vector<std::string>{"1:request"}));
    EXPECT_EQ(headless::run([] { win_close(1); }), 0);
    EXPECT_EQ(stack_ids(), "14");
    EXPECT_NE(window_stack.entries[0].win, upper);
    calls.clear();
    EXPECT_EQ(headless::run([] {
                  win_send(0);
                  win_close(0);
              }),
              0);
    EXPECT_TRUE(calls.empty()) << "ids with no window: nothing happens";
}

// ---- the main loop, through the entry point: the desktop id (4) opens first.
struct loop_case {
    const char* name;
    std::function<void()> script;
    std::string runs;  // module ids in the order they ran
    int status;
};

// Picks the run entries out of the log, such as "4:run", and keeps the first character. This works
// as long as ids have one digit.
std::string ran() {
    std::string s;
    for (const auto& c : calls)
        if (c.size() > 2 && c.substr(2) == "run") s += c[0];
    return s;
}

TEST_F(Manager, TheMainLoopChoosesTheNextWindow) {
    // The id is captured by value because the step is called after open_then has returned.
    auto open_then = [](int16_t id, int8_t mode, int8_t next) {
        return run_step{mode, next, [id](window*) { win_open(id); }};
    };
    // A status of 99 means the last digit in runs is a run that found no step left, logged just
    // before the exit. In the first case 4 opens 1 and names it, then 1 has no step, which gives
    // 41 and 99.
    const loop_case cases[] = {
        {"next_module runs the named window", [&] { setups[4].runs = {open_then(1, 0, 1)}; }, "41", 99},
        {"the same window again", [&] { setups[4].runs = {{0, 4, nullptr}, {0, 4, nullptr}}; }, "444", 99},
        {"no match above entry 0 runs entry 0",
         [&] { setups[4].runs = {open_then(1, 0, 1), {0, 4, nullptr}};
               // No window 3 is open, so entry 0, the desktop, runs its second step, names itself
               // and finds no third: 4, 1, 4, 4.
               setups[1].runs = {{0, 3, nullptr}}; },
         "4144", 99},
        {"close_mode 1 closes and runs next_module",
         [&] { setups[4].runs = {open_then(1, 0, 1)};
               // Module 1 closes while the window it has just opened lies above it, so the closing
               // one is not on top of the stack.
               setups[1].runs = {open_then(0, 1, 0)}; },
         "410", 99},
        {"close_mode 3 acts as 1",
         [&] { setups[4].runs = {open_then(1, 0, 1)};
               setups[1].runs = {open_then(0, 3, 0)};
               setups[0].runs = {{0, 0, nullptr}}; },
         "4100", 99},
        {"close_mode 2 runs the window below",
         [&] { setups[4].runs = {open_then(1, 0, 1), {0, 4, nullptr}};
               setups[1].runs = {{2, 1, nullptr}}; },
         "4144", 99},
        {"the last window closing ends the program", [&] { setups[4].runs = {{1, 4, nullptr}}; }, "4", 0},
        {"close_mode 2 with no window below runs the top one",
         [&] { setups[4].runs = {open_then(1, 2, 0)};
               // The desktop was entry 0 and is gone, so 1 runs. It asks for 4, which is no longer
               // open, and gets entry 0, now itself.
               setups[1].runs = {{0, 4, nullptr}}; },
         "411", 99},
        {"a window that closes the one below it is closed through its old index",
         [&] { setups[4].runs = {open_then(1, 0, 1)};
               // win_close(4) moves the running window from entry 1 to entry 0 in the middle of
               // its own run. The loop then ends by itself, hence 0 and not 99.
               setups[1].runs = {{2, 0, [](window*) { win_close(4); }}}; },
         "41", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.script();
        EXPECT_EQ(headless::run([] { win_main(); }), c.status);
        EXPECT_EQ(ran(), c.runs);
    }
}

TEST_F(Manager, AWindowChosenFromBelowMovesToTheTopAndIsShownWhole) {
    setups[4].layout = {0, 0, 20, 10};
    setups[1].layout = {1, 1, 5, 5};
    setups[0].layout = {3, 3, 5, 5};
    void* viewer_slot = nullptr;
    setups[4].runs = {{0, 0, [](window*) {
                           win_open(1);
                           win_open(0);
                       }}};
    setups[0].runs = {{0, 1, [&](window*) {
                           viewer_slot = window_stack.entries[1].state_slot;
                           // Set back inside this run, so what is counted next is the painting
                           // done between this run and the one of module 1.
                           headless::clear_counters();
                       }}};
    setups[1].runs = {{0, 1, [&](window* w) {
                           // Shown whole before this run: its 25 cells over the top window.
                           EXPECT_EQ(headless::screen_counters().puttext_cells, 25);
                           EXPECT_EQ(window_stack.entries[2].win, w);
                           EXPECT_EQ(window_stack.entries[2].state_slot, viewer_slot) << "the slot moved along";
                           EXPECT_EQ(window_stack.entries[1].module_id, 0);
                       }}};
    EXPECT_EQ(headless::run([] { win_main(); }), 99);
    EXPECT_EQ(ran(), "4011");
    // Column 0 is the desktop, 1 to 5 are module 1, and 6 and 7 are the part of module 0 that
    // reaches past it.
    EXPECT_EQ(headless::row_text(3).substr(0, 8), "ebbbbbaa");
}

TEST_F(Manager, LiveIsSetForTheRunningWindowOnly) {
    setups[4].runs = {{0, 1, [](window*) { win_open(1); }},
                      {0, 1, [](window* w) {
                           // Entry 0 is window 1 by now: choosing the desktop moved it from the
                           // bottom to the top.
                           EXPECT_EQ(window_stack.entries[0].win->live, 0) << "the viewer after its run";
                           EXPECT_EQ(w->live, 1);
                       }}};
    setups[1].runs = {{0, 4, [](window* w) {
        EXPECT_EQ(window_stack.entries[0].win->live, 0);
        EXPECT_EQ(w->live, 1);
    }}};
    EXPECT_EQ(headless::run([] { win_main(); }), 99);
    EXPECT_EQ(ran(), "4141");
}

TEST_F(Manager, TheEndClearsTheScreenInAttributeSeven) {
    setups[4].runs = {{1, 0, nullptr}};
    EXPECT_EQ(headless::run([] { win_main(); }), 0);
    EXPECT_EQ(headless::text_attribute(), 7);
    EXPECT_EQ(headless::row_text(0), std::string(80, ' '));
    EXPECT_EQ(headless::attr_at(0, 0), 7);
    EXPECT_EQ(headless::live_blocks(), 0) << "every window freed";
}

TEST_F(Manager, PaletteFollowsTheVideoMode) {
    const struct {
        uint8_t mode;
        const uint8_t* expected;
    } cases[] = {{0, mono_palette}, {1, colour_palette}, {2, mono_palette}, {3, colour_palette},
                 {7, mono_palette}, {4, colour_palette}, {0x40, colour_palette}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        headless::reset(25, 80, c.mode);
        palette_choose();
        // Compares addresses: palette must point at one of the two arrays, not at a copy.
        EXPECT_EQ(palette, c.expected);
        EXPECT_EQ(screen_info.video_mode, c.mode);
        EXPECT_EQ(screen_info.screen_height, 25);
        EXPECT_EQ(screen_info.screen_width, 80);
    }
}

}  // namespace
