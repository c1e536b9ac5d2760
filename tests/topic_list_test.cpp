// The topic list: its geometry, the wrapping highlight, the choice, ESC,
// the screen under it restored, and the manuals it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/topic_list.h"
#include "browser/viewer.h"
#include "manual/manual.h"
#include "manual_fixture.h"
#include "program.h"
#include "window/keys.h"
#include "window/manager.h"

namespace {

// Scripts keys into the program on a headless screen, then checks what the run leaves behind: the
// window stack, the list's own state and the screen cells with their attributes. Unless told
// otherwise a script simply runs out of keys while the program still reads, so the windows are
// left open to be examined. Expected titles are taken from the manual itself, while positions and
// colours are fixed numbers. Where a test compares two situations it replays the whole script from
// the start, with the extra keys added.
class TopicList : public ProgramTest {
protected:
    // A run of keys that must end as told: by default still reading keys.
    void run_keys(const std::vector<int>& keys, int rows = 25, int cols = 80, const uint8_t* manual = manual_data,
                  int ends_with = headless::OUT_OF_KEYS) {
        // The leading :: is needed, since the plain name would find this member and hide the
        // shared function.
        EXPECT_EQ(::run_keys(keys, {rows, cols, manual}), ends_with) << "how the run ended";
    }
    static topic_list_state* list_state() {
        // Valid only while the list is the top window: the slot carries no type of its own, and
        // module_id is what vouches for the cast.
        const stack_entry& top = window_stack.entries[window_stack.window_count - 1];
        EXPECT_EQ(top.module_id, MOD_TOPIC_LIST);
        return static_cast<topic_list_state*>(top.state_slot);
    }
};

TEST_F(TopicList, GeometryAt80x25) {
    run_keys({KEY_F10});
    // Entry 0 is the desktop, entry 1 the viewer, and the list comes third.
    const window* w = window_stack.entries[2].win;
    EXPECT_EQ(w->x, 0);
    EXPECT_EQ(w->y, 2);
    EXPECT_EQ(w->width, 80);
    // Fourteen topics need 14 + 4 rows: two borders, one blank row and the row of key hints.
    // Starting at row 2, the list ends at row 19.
    EXPECT_EQ(w->height, 18);
    EXPECT_EQ(list_state()->item_count, 14);
    EXPECT_EQ(screen_row(2), "+" + std::string(78, '-') + "+");
    for (int i = 0; i < 14; ++i) {
        // Item i stands for topic i + 1, because topic 0 is the help text and is not listed.
        std::string title = block_title(manual_data, i + 1);
        EXPECT_EQ(screen_row(3 + i), "| " + title + std::string(77 - title.size(), ' ') + "|");
        // The first pass fills the rows of items 0 and 1 from column 1; the
        // others keep the frame's attribute outside their titles.
        EXPECT_EQ(headless::attr_at(1, 3 + i), i == 0 ? 0x3E : i == 1 ? 0x4C : 0x40) << i;
        EXPECT_EQ(headless::attr_at(2, 3 + i), i == 0 ? 0x3E : 0x4C) << i;
        EXPECT_EQ(headless::attr_at(78, 3 + i), i == 0 ? 0x3E : i == 1 ? 0x4C : 0x40) << i;
    }
    EXPECT_EQ(screen_row(17), "|" + std::string(78, ' ') + "|");
    EXPECT_EQ(headless::attr_at(1, 17), 0x40);
    EXPECT_EQ(screen_row(18).substr(8, 57), "UP/DOWN = Select Topic     ENTER = Choose     ESC = Abort");
    EXPECT_EQ(headless::attr_at(8, 18), 0x4C);
    EXPECT_EQ(headless::attr_at(7, 18), 0x40);
    EXPECT_EQ(screen_row(19), "+" + std::string(78, '-') + "+");
    EXPECT_EQ(headless::attr_at(0, 19), 0x40);
    EXPECT_EQ(screen_row(20).substr(0, 2), "| ") << "the viewer below the list";
}

TEST_F(TopicList, TheHighlightWraps) {
    // With 14 items, UP from item 0 lands on 13 and the fourteenth DOWN comes back to 0. The last
    // case holds keys the list ignores, F1 among them, although it opens help in the viewer.
    const struct {
        std::vector<int> keys;
        int selection;
    } cases[] = {
        {{}, 0}, {{KEY_DOWN}, 1}, {{KEY_UP}, 13}, {{KEY_UP, KEY_DOWN}, 0},
        {std::vector<int>(14, KEY_DOWN), 0}, {std::vector<int>(13, KEY_DOWN), 13}, {{'x', KEY_LEFT, KEY_F1}, 0},
    };
    for (const auto& c : cases) {
        std::vector<int> keys = {KEY_F10};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        run_keys(keys);
        EXPECT_EQ(list_state()->selection, c.selection);
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(headless::attr_at(2, 3 + i), i == c.selection ? 0x3E : 0x4C) << "item " << i;
    }
}

TEST_F(TopicList, EnterShowsTheChosenTopicFromItsFirstLine) {
    for (int item : {0, 3, 13}) {
        // PGDN scrolls topic 1 first, so an offset of 0 afterwards proves that the choice went to
        // the top, even for item 0, the topic already on show.
        std::vector<int> keys = {KEY_PGDN, KEY_F10};
        keys.insert(keys.end(), static_cast<size_t>(item), KEY_DOWN);
        keys.push_back(KEY_ENTER);
        run_keys(keys);
        EXPECT_EQ(window_stack.window_count, 2) << "the list closed";
        viewer_state* s = top_viewer();
        EXPECT_EQ(s->current_topic, item + 1);
        EXPECT_EQ(s->offset, 0);
        std::string title = block_title(manual_data, item + 1);
        EXPECT_EQ(screen_row(2).substr(2, title.size()), title);
    }
}

TEST_F(TopicList, EscKeepsTheTopicAndRestoresTheScreenExactly) {
    run_keys({KEY_RIGHT, KEY_RIGHT});
    std::vector<std::pair<uint8_t, uint8_t>> before;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) before.emplace_back(headless::char_at(col, row), headless::attr_at(col, row));
    headless::clear_counters();
    // DOWN moves the highlight but chooses nothing. The script must not scroll the viewer, since
    // the list's requests put the view back on its first line and the two screens would then
    // differ.
    run_keys({KEY_RIGHT, KEY_RIGHT, KEY_F10, KEY_DOWN, KEY_ESC});
    EXPECT_EQ(top_viewer()->current_topic, 3);
    size_t i = 0;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col, ++i) {
            ASSERT_EQ(headless::char_at(col, row), before[i].first) << col << "," << row;
            ASSERT_EQ(headless::attr_at(col, row), before[i].second) << col << "," << row;
        }
}

TEST_F(TopicList, ClosingCopiesItsRectangleOnce) {
    run_keys({KEY_F10});
    auto open = headless::screen_counters();
    // The subtraction works because a run's counters start from zero: both runs share the cost of
    // opening, which leaves the cost of ESC alone, 4956 cells.
    run_keys({KEY_F10, KEY_ESC});
    auto closed = headless::screen_counters();
    // The close (18 x 80 cells, once), the viewer shown again (24 x 80), and
    // its repaint, since every request reset the view: 20 text rows and the
    // title row, 76 cells each (topic 1 has no 77-character line).
    EXPECT_EQ(closed.puttext_cells - open.puttext_cells, 18 * 80 + 24 * 80 + 21 * 76);
}

TEST_F(TopicList, ManualsThatDoNotFit) {
    std::vector<uint8_t> one = make_manual(1, 3), two = make_manual(2, 3), many = make_manual(26, 2),
                         most = make_manual(25, 2);
    // The list takes between 2 and 25 topics and needs four rows more than it has topics: 25
    // topics fit on 29 rows but not on 28. With 26 topics it is refused even on 50 rows, where 30
    // would be enough.
    const struct {
        const char* name;
        const std::vector<uint8_t>* manual;
        int rows;
        int status;
    } cases[] = {
        {"one topic", &one, 25, 1},
        {"two topics open", &two, 25, headless::OUT_OF_KEYS},
        {"26 topics on 50 rows", &many, 50, 1},
        {"26 topics on 25 rows", &many, 25, 1},
        {"25 topics on 25 rows: too high", &most, 25, 1},
        {"25 topics on 43 rows", &most, 43, headless::OUT_OF_KEYS},
        {"25 topics on 50 rows", &most, 50, headless::OUT_OF_KEYS},
        {"the list exactly as high as the screen", &most, 29, headless::OUT_OF_KEYS},
        {"one row short", &most, 28, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_keys({KEY_F10}, c.rows, 80, c.manual->data(), c.status);
    }
}

TEST_F(TopicList, NarrowScreensClipTheList) {
    run_keys({KEY_F10}, 25, 40);
    // The left edge stays in place and the right side is cut off, so titles still begin at column
    // 2.
    EXPECT_EQ(screen_row(3).substr(0, 18), "| The Story So Far");
    run_keys({KEY_F10, KEY_DOWN, KEY_ENTER}, 25, 40);
    EXPECT_EQ(top_viewer()->current_topic, 2);
}

TEST_F(TopicList, CtrlBInTheListEndsWithStatusOne) {
    // The run ends at Ctrl-B, so the ENTER queued behind it chooses nothing.
    run_keys({KEY_F10, KEY_DOWN, KEY_CTRL_B, KEY_ENTER}, 25, 80, manual_data, 1);
}

TEST_F(TopicList, EveryOpeningStartsAfresh) {
    run_keys({KEY_F10, KEY_DOWN, KEY_DOWN, KEY_ESC, KEY_F10});
    EXPECT_EQ(list_state()->selection, 0);
    EXPECT_EQ(window_stack.window_count, 3);
    for (int i = 0; i < 20; ++i) {
        fresh_program();
        // Opens and closes the list i times before the last ESC leaves the program, so a block
        // lost per opening would show up in live_blocks.
        for (int k = 0; k < i; ++k) headless::push_keys({KEY_F10, KEY_ESC});
        headless::push_key(KEY_ESC);
        EXPECT_EQ(run_program(), 0);
        EXPECT_EQ(headless::live_blocks(), 0);
    }
}

}  // namespace
