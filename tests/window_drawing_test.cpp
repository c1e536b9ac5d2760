// Drawing into cell buffers: runs, strings, frames, clipping on every side,
// and what a live window sends to the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/headless.h"
#include "window/window.h"

namespace {

// A window with a buffer of its own, filled with '.' in attribute 1, and a
// guard band around the buffer that no drawing may touch.
struct test_window {
    static constexpr int GUARD = 64;
    std::vector<uint8_t> memory;
    window win;
    test_window(int x, int y, int w, int h, bool live) : memory(static_cast<size_t>(w * h * 2 + 2 * GUARD), 0xEE) {
        win = {static_cast<int8_t>(x), static_cast<int8_t>(y), static_cast<int8_t>(w), static_cast<int8_t>(h),
               memory.data() + GUARD, static_cast<uint8_t>(live)};
        for (int i = 0; i < w * h; ++i) {
            win.cells[2 * i] = '.';
            win.cells[2 * i + 1] = 1;
        }
    }
    std::string row(int r) const {
        std::string s;
        for (int c = 0; c < win.width; ++c) s += static_cast<char>(win.cells[(r * win.width + c) * 2]);
        return s;
    }
    uint8_t attr(int c, int r) const { return win.cells[(r * win.width + c) * 2 + 1]; }
    bool guards_intact() const {
        for (int i = 0; i < GUARD; ++i)
            if (memory[i] != 0xEE || memory[memory.size() - 1 - i] != 0xEE) return false;
        return true;
    }
};

class Drawing : public ::testing::Test {
protected:
    void SetUp() override { headless::reset(25, 80); }
};

struct fill_case {
    int col, row, count;
    std::vector<std::string> rows;  // the buffer afterwards
    long cells_shown;               // on a live window
};

TEST_F(Drawing, FillWritesTheRunClippedToTheWindow) {
    const fill_case cases[] = {
        {1, 0, 3, {".xxx..", "......"}, 3},
        {0, 1, 6, {"......", "xxxxxx"}, 6},
        {4, 0, 10, {"....xx", "......"}, 2},   // cut at the right edge
        {6, 0, 3, {"......", "......"}, 0},    // starts at the width
        {100, 1, 3, {"......", "......"}, 0},  // far beyond
        {2, 0, 0, {"......", "......"}, 0},    // count 0
        {2, 0, -5, {"......", "......"}, 0},   // negative count
        {-2, 0, 4, {"xx....", "......"}, 2},   // clipped on the left
        {-10, 0, 4, {"......", "......"}, 0},  // wholly left of the window
        {0, -1, 6, {"......", "......"}, 0},   // above
        {0, 2, 6, {"......", "......"}, 0},    // below
        {0, 100, 6, {"......", "......"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("col " + std::to_string(c.col) + " row " + std::to_string(c.row) + " count " +
                     std::to_string(c.count));
        headless::reset(25, 80);
        test_window t(10, 5, 6, 2, true);
        win_fill(&t.win, static_cast<int8_t>(c.col), static_cast<int8_t>(c.row), 'x', 0x1F,
                 static_cast<int8_t>(c.count));
        EXPECT_EQ(t.row(0), c.rows[0]);
        EXPECT_EQ(t.row(1), c.rows[1]);
        EXPECT_TRUE(t.guards_intact());
        EXPECT_EQ(headless::screen_counters().puttext_cells, c.cells_shown);
        EXPECT_EQ(headless::screen_counters().puttext_calls, c.cells_shown > 0 ? 1 : 0);
    }
}

TEST_F(Drawing, PutsWritesTheTextClippedToTheWindow) {
    struct puts_case {
        const char* text;
        int col, row;
        std::string row0;
    };
    const puts_case cases[] = {
        {"abc", 0, 0, "abc..."}, {"abcdefgh", 2, 0, "..abcd"}, {"", 2, 0, "......"},
        {"abc", 6, 0, "......"}, {"abcdef", -3, 0, "def..."}, {"abc", 0, 3, "......"},
        {"abc", 0, -1, "......"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.col) + "," + std::to_string(c.row));
        test_window t(0, 0, 6, 2, false);
        win_puts(&t.win, c.text, static_cast<int8_t>(c.col), static_cast<int8_t>(c.row), 0x2A);
        EXPECT_EQ(t.row(0), c.row0);
        EXPECT_TRUE(t.guards_intact());
    }
}

TEST_F(Drawing, ALiveWindowSendsExactlyTheCellsWritten) {
    test_window t(10, 5, 6, 2, true);
    win_puts(&t.win, "abcdefgh", 3, 1, 0x4E);
    auto counters = headless::screen_counters();
    EXPECT_EQ(counters.puttext_calls, 1);
    EXPECT_EQ(counters.puttext_cells, 3);
    // Window cell (3,1) stands at screen column 13, row 6 (from 0).
    EXPECT_EQ(headless::row_text(6).substr(12, 6), " abc  ");
    EXPECT_EQ(headless::attr_at(13, 6), 0x4E);
    EXPECT_EQ(headless::attr_at(16, 6), 7);  // right of the window: untouched
}

TEST_F(Drawing, AWindowThatIsNotLiveCostsNoScreenAccessUntilShown) {
    test_window t(2, 1, 6, 2, false);
    win_fill(&t.win, 0, 0, 'x', 0x1F, 6);
    win_puts(&t.win, "hi", 1, 1, 0x1F);
    win_frame(&t.win, 0x30);
    win_puts(&t.win, "ok", 1, 0, 0x30);
    EXPECT_EQ(headless::screen_counters().puttext_calls, 0);
    EXPECT_EQ(headless::row_text(1).substr(2, 6), "      ");
    win_show(&t.win);
    EXPECT_EQ(headless::screen_counters().puttext_calls, 1);
    EXPECT_EQ(headless::screen_counters().puttext_cells, 12);
    EXPECT_EQ(headless::row_text(1).substr(2, 6), "\xDAok\xC4\xC4\xBF");
}

TEST_F(Drawing, FramesByHeight) {
    struct frame_case {
        int width, height;
        std::vector<std::string> rows;
    };
    const frame_case cases[] = {
        {4, 1, {"\xB3  \xB3"}},
        {4, 2, {"\xDA\xC4\xC4\xBF", "\xC0\xC4\xC4\xD9"}},
        {4, 3, {"\xDA\xC4\xC4\xBF", "\xB3  \xB3", "\xC0\xC4\xC4\xD9"}},
        {1, 3, {"\xBF", "\xB3", "\xD9"}},  // width 1: the right character remains
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        test_window t(0, 0, c.width, c.height, false);
        win_frame(&t.win, 0x30);
        for (int r = 0; r < c.height; ++r) EXPECT_EQ(t.row(r), c.rows[static_cast<size_t>(r)]);
        for (int r = 0; r < c.height; ++r)
            for (int col = 0; col < c.width; ++col) EXPECT_EQ(t.attr(col, r), 0x30);
    }
}

TEST_F(Drawing, FrameOnALiveWindowShowsTheWholeWindowOnce) {
    test_window t(1, 1, 5, 3, true);
    win_frame(&t.win, 0x30);
    EXPECT_EQ(headless::screen_counters().puttext_calls, 1);
    EXPECT_EQ(headless::screen_counters().puttext_cells, 15);
}

TEST_F(Drawing, ShowClipsAtTheScreenEdges) {
    headless::reset(5, 10);
    test_window t(6, 3, 8, 4, false);
    win_frame(&t.win, 0x30);
    win_show(&t.win);
    // Only the 4 x 2 cells that lie on the 10 x 5 screen arrive.
    EXPECT_EQ(headless::screen_counters().puttext_cells, 8);
    EXPECT_EQ(headless::row_text(3).substr(6), "\xDA\xC4\xC4\xC4");
}

}  // namespace

struct scroll_case {
    const char* name;
    int first, last, lines;
    std::vector<std::string> rows;  // the buffer afterwards
};

// Rows 0 to 4 of a 3-wide window hold "aaa" to "eee"; the rows a scroll
// opens keep what they held, for the caller to draw.
TEST_F(Drawing, ScrollMovesTheBandAndTheLiveWindowsScreen) {
    const scroll_case cases[] = {
        {"up one", 1, 3, 1, {"aaa", "ccc", "ddd", "ddd", "eee"}},
        {"down two", 0, 4, -2, {"aaa", "bbb", "aaa", "bbb", "ccc"}},
        {"band past the bottom", 3, 9, 1, {"aaa", "bbb", "ccc", "eee", "eee"}},
        {"as many lines as the band: nothing", 1, 2, 2, {"aaa", "bbb", "ccc", "ddd", "eee"}},
        {"no lines", 0, 4, 0, {"aaa", "bbb", "ccc", "ddd", "eee"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        headless::reset(25, 80);
        test_window t(10, 5, 3, 5, true);
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 3; ++col) t.win.cells[(r * 3 + col) * 2] = static_cast<uint8_t>('a' + r);
        win_show(&t.win);
        win_scroll(&t.win, static_cast<int8_t>(c.first), static_cast<int8_t>(c.last), static_cast<int8_t>(c.lines));
        for (int r = 0; r < 5; ++r) {
            EXPECT_EQ(t.row(r), c.rows[static_cast<size_t>(r)]) << "buffer row " << r;
            std::string on_screen;
            for (int col = 0; col < 3; ++col) on_screen += static_cast<char>(headless::char_at(10 + col, 5 + r));
            EXPECT_EQ(on_screen, c.rows[static_cast<size_t>(r)]) << "screen row " << r;
        }
        EXPECT_TRUE(t.guards_intact());
    }
}

TEST_F(Drawing, AScrollOffTheLiveWindowLeavesTheScreenAlone) {
    test_window t(0, 0, 4, 4, false);
    win_scroll(&t.win, 0, 3, 1);
    EXPECT_EQ(headless::screen_counters().movetext_calls, 0);
    EXPECT_EQ(headless::char_at(0, 0), ' ');
}
