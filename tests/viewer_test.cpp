// The viewer: navigation keys as scripts with the state and screen they
// leave, the repaint rule measured in screen copies, and the requests.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "browser/viewer.h"
#include "manual/manual.h"
#include "manual_fixture.h"
#include "program.h"
#include "window/keys.h"
#include "window/manager.h"
#include "window/request.h"

namespace {

// Topic 1 has 40 lines, topic 2 has 15, topic 9 has 88; a page is 20 rows.
constexpr int LAST = 14;

// Replays key scripts against the viewer and checks the topic, the scroll offset, the screen and
// the number of cells copied. Expected offsets and rows are worked out from the manual's own data
// through line_offset and block_lines, so the cases can speak of line numbers while the viewer
// keeps offsets into the text. What a single key costs is found by running a script with and
// without it. The last test uses no keys for its subject: it puts tokens into the shared request
// buffer and sends them to the viewer directly.
struct nav_case {
    const char* name;
    std::vector<int> keys;
    int topic;
    int line;  // index of the line on the first text row; -1: the end position
};

class Viewer : public ProgramTest {
protected:
    // A run of keys that must end as told: by default still reading keys.
    void run_keys(const std::vector<int>& keys, int ends_with = headless::OUT_OF_KEYS) {
        EXPECT_EQ(::run_keys(keys, {rows_, 80}), ends_with) << "how the run ended";
    }
    // What one more key adds to the screen copies of a run of keys.
    headless::counters added_by(const std::vector<int>& keys, int key) {
        // Both runs start from the beginning with fresh counters, so the difference is what the
        // last key drew. Calling this with a script that ends the program would fail the check in
        // run_keys.
        run_keys(keys);
        headless::counters before = headless::screen_counters();
        std::vector<int> more = keys;
        more.push_back(key);
        run_keys(more);
        headless::counters after = headless::screen_counters();
        return {after.puttext_calls - before.puttext_calls, after.puttext_cells - before.puttext_cells,
                after.movetext_calls - before.movetext_calls};
    }
    // The screen height for run_keys. A test may change it freely, since googletest builds a new
    // fixture for each test.
    int rows_ = 25;
};

std::vector<int> repeat(int key, int n) { return std::vector<int>(static_cast<size_t>(n), key); }
// Joins two key scripts, leaving the caller's own untouched because a is a copy. A bare brace list
// cannot be an operand of +, which is why the cases spell out std::vector<int>{...}.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Viewer, NavigationKeys) {
    const nav_case cases[] = {
        {"start", {}, 1, 0},
        {"down", {KEY_DOWN}, 1, 1},
        {"down, down, up", {KEY_DOWN, KEY_DOWN, KEY_UP}, 1, 1},
        {"up at the top", {KEY_UP}, 1, 0},
        {"pgup at the top", {KEY_PGUP}, 1, 0},
        {"home at the top", {KEY_HOME}, 1, 0},
        {"pgdn", {KEY_PGDN}, 1, 20},
        {"pgdn twice reaches the end", {KEY_PGDN, KEY_PGDN}, 1, -1},
        {"pgdn past the end stays", {KEY_PGDN, KEY_PGDN, KEY_PGDN}, 1, -1},
        {"pgdn, pgup", {KEY_PGDN, KEY_PGUP}, 1, 0},
        {"end: last line on the last row", {KEY_END}, 1, 20},
        {"end, up", {KEY_END, KEY_UP}, 1, 19},
        {"end, pgdn", {KEY_END, KEY_PGDN}, 1, -1},
        {"end, home", {KEY_END, KEY_HOME}, 1, 0},
        {"down off the last line", repeat(KEY_DOWN, 39) + std::vector<int>{KEY_DOWN}, 1, -1},
        {"down at the end does nothing", repeat(KEY_DOWN, 45), 1, -1},
        {"up from the end: the last line", repeat(KEY_DOWN, 40) + std::vector<int>{KEY_UP}, 1, 39},
        {"pgup in the middle", repeat(KEY_DOWN, 25) + std::vector<int>{KEY_PGUP}, 1, 5},
        {"pgup stops at the first line", repeat(KEY_DOWN, 7) + std::vector<int>{KEY_PGUP}, 1, 0},
        {"right", {KEY_RIGHT}, 2, 0},
        {"right resets the scroll", {KEY_PGDN, KEY_RIGHT}, 2, 0},
        {"left on topic 1", {KEY_LEFT}, 1, 0},
        {"left", {KEY_RIGHT, KEY_RIGHT, KEY_LEFT}, 2, 0},
        {"right on the last topic", repeat(KEY_RIGHT, 14), LAST, 0},
        {"end on a short topic", {KEY_RIGHT, KEY_END}, 2, 0},
        {"pgdn on a short topic blanks the rows", {KEY_RIGHT, KEY_PGDN}, 2, -1},
        {"end on a long topic", repeat(KEY_RIGHT, 8) + std::vector<int>{KEY_END}, 9, 68},
        {"f1", {KEY_F1}, 0, 0},
        {"f1, esc", {KEY_DOWN, KEY_F1, KEY_ESC}, 1, 0},
        {"f1 on topic 7, esc", repeat(KEY_RIGHT, 6) + std::vector<int>{KEY_F1, KEY_DOWN, KEY_ESC}, 7, 0},
        {"f1, right", repeat(KEY_RIGHT, 4) + std::vector<int>{KEY_F1, KEY_RIGHT}, 1, 0},
        {"f1 in help does nothing", {KEY_RIGHT, KEY_F1, KEY_DOWN, KEY_F1}, 0, 1},
        {"left never leads into help", {KEY_F1, KEY_RIGHT, KEY_LEFT}, 1, 0},
        {"unknown keys", {'x', 3, 1, 256 + 82, 256 + 133, 0xE9}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_keys(c.keys);
        viewer_state* s = top_viewer();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->current_topic, c.topic);
        const uint8_t* block = manual_data;
        int16_t expected;
        if (c.topic == 0) {
            expected = 0;
            // Help lines lie one after another, each closed by a zero byte, so stepping over a
            // line means its length plus one.
            for (int k = 0; k < c.line; ++k) expected = static_cast<int16_t>(expected + strlen(help_text + expected) + 1);
        } else {
            // Asking for the line whose index equals the number of lines gives the offset just
            // past the last one, which is the end position.
            expected = c.line < 0 ? line_offset(block, c.topic, static_cast<int>(block_lines(block, c.topic).size()))
                                  : line_offset(block, c.topic, c.line);
        }
        EXPECT_EQ(s->offset, expected);
        // painted_offset is the offset the screen was last drawn for; a difference here would mean
        // a repaint still due when the keys ran out.
        EXPECT_EQ(s->painted_offset, s->offset) << "repainted before the next key";
    }
}

// The text rows (screen rows 4 to 23) as the lines they should show.
std::vector<std::string> expected_rows(int topic, int first_line, int rows) {
    std::vector<std::string> lines = block_lines(manual_data, topic);
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) {
        // Rows past the topic's last line come out blank, so a first_line of 40 in topic 1 gives
        // an empty page.
        size_t k = static_cast<size_t>(first_line + r);
        std::string text = k < lines.size() ? lines[k] : "";
        text.resize(77, ' ');
        // The 77 characters fill columns 2 to 78, between the frame with its blank on the left and
        // the frame in column 79.
        out.push_back("| " + text.substr(0, 76) + text.substr(76, 1) + "|");
    }
    return out;
}

TEST_F(Viewer, ScreenAtStartAndAfterEnd) {
    run_keys({});
    std::string title = "The Story So Far";
    EXPECT_EQ(screen_row(1), "+" + std::string(78, '-') + "+");
    EXPECT_EQ(screen_row(2), "| " + title + std::string(76 - title.size(), ' ') + " |");
    EXPECT_EQ(screen_row(3), "|" + std::string(78, ' ') + "|");
    // A 25-row screen leaves 20 rows for text: row 0 lies above the window, and two borders, the
    // title row and a blank row take the other four.
    EXPECT_EQ(screen_rows(4, 23), expected_rows(1, 0, 20));
    EXPECT_EQ(screen_row(24), "+" + std::string(78, '-') + "+");
    EXPECT_EQ(headless::attr_at(2, 2), 0x3A) << "title row";
    EXPECT_EQ(headless::attr_at(2, 4), 0x30) << "text";
    EXPECT_EQ(headless::attr_at(0, 1), 0x30) << "frame";

    run_keys({KEY_END});
    EXPECT_EQ(screen_rows(4, 23), expected_rows(1, 20, 20));
    run_keys({KEY_PGDN, KEY_PGDN});
    EXPECT_EQ(screen_rows(4, 23), expected_rows(1, 40, 20)) << "all text rows blank";
    EXPECT_EQ(screen_row(2).substr(2, 16), title) << "only the title row shows";
}

TEST_F(Viewer, TheFormHintOnlyOnTheLastTopic) {
    const std::string hint = "[Press P to print form]";
    run_keys(repeat(KEY_RIGHT, 13));
    // The hint is 23 characters long and fills columns 55 to 77, with a blank in column 78 before
    // the frame.
    EXPECT_EQ(screen_row(2).substr(55, 23), hint);
    EXPECT_EQ(headless::attr_at(55, 2), 0x3B);
    EXPECT_EQ(screen_row(2)[78], ' ');
    // The start, topic 13, and help opened from topic 1 and from topic 14: the last one shows that
    // the hint goes away when help covers the form's topic.
    for (std::vector<int> keys : {std::vector<int>{}, repeat(KEY_RIGHT, 12), std::vector<int>{KEY_F1},
                                  repeat(KEY_RIGHT, 13) + std::vector<int>{KEY_F1}}) {
        run_keys(keys);
        EXPECT_EQ(screen_row(2).find("[Press P"), std::string::npos);
    }
}

TEST_F(Viewer, LongLinesKeepTheFrame) {
    // The form's 77-character lines put their blank in the right margin.
    run_keys(repeat(KEY_RIGHT, 13));
    // A line of 77 characters reaches column 78, right beside the frame, so one cell too many
    // would overwrite it.
    for (int row = 4; row <= 23; ++row) EXPECT_EQ(screen_row(row)[79], '|') << row;
}

TEST_F(Viewer, KeysThatChangeNothingDrawNothing) {
    // The keys in before bring the view to a place where key has nothing left to do; 40 times
    // DOWN, for example, puts topic 1 at its end position.
    const struct {
        const char* name;
        std::vector<int> before;
        int key;
    } cases[] = {
        {"home at the top", {}, KEY_HOME},         {"up at the top", {}, KEY_UP},
        {"pgup at the top", {}, KEY_PGUP},         {"down at the end", repeat(KEY_DOWN, 40), KEY_DOWN},
        {"pgdn at the end", repeat(KEY_DOWN, 40), KEY_PGDN},
        {"end on a short topic", {KEY_RIGHT}, KEY_END}, {"unknown key", {}, 'x'},
        {"left on topic 1", {}, KEY_LEFT},         {"right on the last topic", repeat(KEY_RIGHT, 13), KEY_RIGHT},
        {"f1 in help", {KEY_F1}, KEY_F1},          {"ctrl-a", {}, KEY_CTRL_A},
        {"alt-x", {}, 256 + 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Redrawing the same cells would leave the screen looking right, so only the counters can
        // tell that nothing was drawn.
        headless::counters added = added_by(c.before, c.key);
        EXPECT_EQ(added.puttext_calls, 0);
        EXPECT_EQ(added.puttext_cells, 0);
    }
}

TEST_F(Viewer, ARepaintIsRowSpansNeverTheWholeWindow) {
    headless::counters added = added_by({}, KEY_RIGHT);
    // An upper limit of 43 calls, since a row may be written in one piece or as text and fill.
    EXPECT_LE(added.puttext_calls, 2 * 20 + 2 + 1);  // text rows, title and its fill
    // This figure is exact: 1596 cells, where copying the whole 24 x 80 window would take 1920.
    EXPECT_EQ(added.puttext_cells, 20 * 76 + 76) << "each text cell and the title once";
}

TEST_F(Viewer, AFewLinesOnMoveTheRowsAndDrawOnlyTheNewOnes) {
    struct {
        const char* name;
        std::vector<int> before;
        // new_lines is the number of rows the move leaves to be drawn. Going up needs some DOWN
        // keys first, because at the top the key does nothing.
        int key, new_lines;
    } cases[] = {{"down", {}, KEY_DOWN, 1}, {"up", {KEY_DOWN, KEY_DOWN}, KEY_UP, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        headless::counters added = added_by(c.before, c.key);
        EXPECT_EQ(added.movetext_calls, 1);
        // One new line and the title make 152 cells, against 1596 for a full repaint.
        EXPECT_EQ(added.puttext_cells, c.new_lines * 76 + 76) << "the new line and the title";
    }
}

// Whatever way the view got where it is, moved or drawn whole, the screen
// shows the lines from its offset, in the viewer's colours.
TEST_F(Viewer, AMovedViewShowsWhatAWholeRepaintShows) {
    // DOWN stands here three times and UP twice to make small scrolls more frequent, as those are
    // the steps that move rows instead of drawing the page whole.
    const int keys[] = {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_UP, KEY_UP, KEY_PGDN, KEY_PGUP, KEY_END,
                        KEY_HOME, KEY_RIGHT, KEY_LEFT};
    for (int rows : {25, 50}) {
        rows_ = rows;
        int page = rows - 5;
        // The fixed seed gives the same walk on both screen heights and on each run of the test,
        // so a failing step can be repeated.
        std::mt19937 random(7);
        std::vector<int> walk = repeat(KEY_RIGHT, 8);  // the longest topic
        for (int step = 0; step < 150; ++step) {
            walk.push_back(keys[random() % (sizeof keys / sizeof keys[0])]);
            // The walk is replayed from its start at each step, so the screen checked is the
            // result of the entire history; the last step replays 158 keys.
            run_keys(walk);
            viewer_state* s = top_viewer();
            ASSERT_NE(s, nullptr);
            int line = 0;
            while (line_offset(manual_data, s->current_topic, line) < s->offset) ++line;
            ASSERT_EQ(line_offset(manual_data, s->current_topic, line), s->offset);
            ASSERT_EQ(screen_rows(4, 3 + page), expected_rows(s->current_topic, line, page))
                << rows << " rows, step " << step;
            for (int row = 3; row < 3 + page; ++row) ASSERT_EQ(headless::attr_at(40, row), 0x30) << row;
        }
    }
}

TEST_F(Viewer, PageRowsGrowWithTheScreen) {
    rows_ = 50;
    run_keys({KEY_PGDN});
    // Entry 1 is the viewer; 50 rows less the five that hold no text leave 45.
    EXPECT_EQ(page_rows(window_stack.entries[1].win), 45);
    // A page of 45 would pass the 40 lines of topic 1, so PGDN stops at the end position.
    EXPECT_EQ(top_viewer()->offset, line_offset(manual_data, 1, 40)) << "40 lines: the end";
    run_keys(repeat(KEY_RIGHT, 8) + std::vector<int>{KEY_END});
    EXPECT_EQ(top_viewer()->offset, line_offset(manual_data, 9, 88 - 45));
}

TEST_F(Viewer, EscOnAManualTopicEndsWithStatusZero) {
    run_keys({KEY_DOWN, KEY_ESC}, 0);
    // Nothing is left on the stack, not even the desktop.
    EXPECT_EQ(window_stack.window_count, 0);
    EXPECT_EQ(headless::live_blocks(), 0) << "state and tables freed";
    EXPECT_EQ(headless::row_text(0), std::string(80, ' '));
    // help, right to topic 1, then esc
    run_keys({KEY_F1, KEY_RIGHT, KEY_ESC}, 0);
    // esc in help only leaves help
    run_keys({KEY_F1, KEY_ESC});
}

TEST_F(Viewer, CreationFailuresEndWithStatusOne) {
    // Allocations: desktop record and cells, viewer record and cells, then
    // the state and the two tables.
    for (long allowed : {4L, 5L, 6L}) {
        fresh_program();
        headless::fail_alloc_after(allowed);
        EXPECT_EQ(run_program(), 1) << allowed;
    }
}

// ---- requests, sent as the topic list sends them.
struct request_case {
    const char* name;
    // Put into the buffer in this order; an empty list sends an empty buffer.
    std::vector<std::string> tokens;
    std::string answer;  // what is left in the buffer
    int topic;
    bool view_reset = true;  // false: the request changed nothing
};

TEST_F(Viewer, Requests) {
    const std::string sep(1, REQ_SEP);
    // The count is 15 because the help text is topic 0 beside the 14 topics, which makes 14 the
    // highest number with a title. A number that matches nothing still resets the view, while a
    // refused select leaves it alone. Select takes topics 1 to 14, so help cannot be reached this
    // way.
    const request_case cases[] = {
        {"count", {"35"}, "15" + sep, 1},
        {"title of the help topic", {"0"}, "HELP: HOW TO USE THIS PROGRAM" + sep, 1},
        {"title of topic 14", {"14"}, block_title(manual_data, 14) + sep, 1},
        {"no title at the count", {"15"}, "", 1},
        {"no title below 0", {"-3"}, "", 1},
        {"a number that matches nothing", {"50"}, "", 1},
        {"no number", {"abc"}, "", 1},
        {"an empty buffer", {}, "", 1},
        {"select", {"83", "5"}, "", 5},
        {"select with no topic", {"83"}, "", 1, false},
        {"select past the last topic", {"83", "15"}, "", 1, false},
        {"select below the first", {"83", "-2"}, "", 1, false},
        {"select of the help topic", {"83", "0"}, "", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_keys({KEY_PGDN});
        req_reset();
        for (const auto& t : c.tokens) req_puts(t.c_str());
        // Has to follow run_keys, whose own drawing would otherwise be counted as the request's.
        headless::clear_counters();
        EXPECT_EQ(headless::run([] { win_send(MOD_VIEWER); }), 0);
        EXPECT_EQ(std::string(request_buffer), c.answer);
        viewer_state* s = top_viewer();
        EXPECT_EQ(s->current_topic, c.topic);
        int16_t page_down = line_offset(manual_data, 1, 20);
        EXPECT_EQ(s->offset, c.view_reset ? 0 : page_down);
        // No real offset is -1, so this value marks the view as due for a repaint, which is left
        // for later and not done while the request is answered.
        EXPECT_EQ(s->painted_offset, c.view_reset ? -1 : page_down);
        EXPECT_EQ(headless::screen_counters().puttext_calls, 0) << "a request draws nothing";
    }
}

}  // namespace
