// The screen follows the terminal's size: after a resize every window is
// laid out anew and shows what a program started at that size shows after
// the same keys, with its state (topic, line, highlight) kept.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "browser/topic_list.h"
#include "browser/viewer.h"
#include "program.h"
#include "window/keys.h"
#include "window/manager.h"
#include "window/palette.h"
#include "window/screen.h"

namespace {

struct size {
    int rows, cols;
};

// Every cell of the screen, character and attribute. Below 80 columns a
// long line writes over the viewer's right margin and frame, and a shorter
// one later leaves those cells as they were: what they show then depends on
// the lines shown before, so on the text rows those two columns are left out.
std::string picture(size z) {
    std::string cells;
    for (int r = 0; r < z.rows; ++r)
        for (int c = 0; c < z.cols; ++c) {
            bool history = z.cols < 80 && r >= 4 && r < z.rows - 1 && c >= z.cols - 2;
            cells += history ? '?' : static_cast<char>(headless::char_at(c, r));
            cells += history ? '?' : static_cast<char>(headless::attr_at(c, r));
        }
    return cells;
}

// The screen as rows of text, for a readable failure.
std::string text(size z) {
    std::string all;
    for (int r = 0; r < z.rows; ++r) all += screen_row(r).substr(0, static_cast<size_t>(z.cols)) + "\n";
    return all;
}

const topic_list_state* open_list() {
    const stack_entry& top = window_stack.entries[window_stack.window_count - 1];
    return top.module_id == MOD_TOPIC_LIST ? static_cast<const topic_list_state*>(top.state_slot) : nullptr;
}

struct state {
    int topic, offset, selection;  // selection -1: no list open
    bool operator==(const state&) const = default;
};

state now() {
    const viewer_state* v = top_viewer();
    const topic_list_state* l = open_list();
    return {v->current_topic, v->offset, l ? l->selection : -1};
}

// Runs keys at 80x25, then the resizes; the picture and state at the end.
struct outcome {
    int status;
    std::string picture, text;
    state kept;
};

outcome run(size start, const std::vector<int>& keys, const std::vector<size>& resizes) {
    fresh_program(start.rows, start.cols);
    for (int k : keys) headless::push_key(k);
    for (size z : resizes) headless::push_resize(z.rows, z.cols);
    int status = run_program();
    size last = resizes.empty() ? start : resizes.back();
    return {status, picture(last), text(last), now()};
}

TEST(Resize, EveryWindowIsLaidOutAnewAsAFreshStartWouldBe) {
    const struct {
        const char* name;
        std::vector<int> keys;
    } states[] = {
        {"topic 1 at its first line", {}},
        {"scrolled", {KEY_DOWN, KEY_DOWN, KEY_DOWN}},
        {"the last topic, with the form hint", std::vector<int>(13, KEY_RIGHT)},
        {"help", {KEY_DOWN, KEY_F1}},
        {"the topic list, its highlight moved", {KEY_DOWN, KEY_F10, KEY_DOWN, KEY_DOWN, KEY_DOWN}},
    };
    const struct {
        const char* name;
        std::vector<size> resizes;
    } changes[] = {
        {"larger", {{40, 100}}},
        {"smaller", {{20, 60}}},
        {"narrower than 71 columns: no title", {{25, 50}}},
        {"the largest", {{127, 127}}},
        {"shorter than the list", {{15, 80}}},
        {"larger and back", {{40, 100}, {25, 80}}},
        {"shorter than the list and back", {{15, 80}, {25, 80}}},
        {"no cells for the viewer, then back", {{1, 80}, {25, 80}}},
        {"tiny, then back", {{3, 10}, {25, 80}}},
    };
    for (const auto& st : states) {
        for (const auto& ch : changes) {
            SCOPED_TRACE(std::string(st.name) + ", " + ch.name);
            outcome before = run({25, 80}, st.keys, {});
            outcome resized = run({25, 80}, st.keys, ch.resizes);
            EXPECT_EQ(resized.status, headless::OUT_OF_KEYS) << "still running";
            EXPECT_EQ(resized.kept, before.kept) << "topic, line and highlight kept";
            size last = ch.resizes.back();
            bool list_fits = last.rows >= 18;
            if (open_list() != nullptr && !list_fits) continue;  // no fresh start can open it there
            outcome fresh = run(last, st.keys, {});
            ASSERT_EQ(fresh.status, headless::OUT_OF_KEYS);
            EXPECT_EQ(resized.picture, fresh.picture) << "resized:\n" << resized.text << "fresh:\n" << fresh.text;
        }
    }
}

TEST(Resize, KeysActOnTheNewSize) {
    // PgDn pages by the new height; End puts the last line on the new last row.
    for (int key : {KEY_PGDN, KEY_END}) {
        SCOPED_TRACE(key);
        fresh_program(25, 80);
        headless::push_key(KEY_DOWN);
        headless::push_resize(40, 80);
        headless::push_key(key);
        EXPECT_EQ(run_program(), headless::OUT_OF_KEYS);
        std::string resized = picture({40, 80});
        outcome fresh = run({40, 80}, {KEY_DOWN, key}, {});
        EXPECT_EQ(resized, fresh.picture) << text({40, 80}) << fresh.text;
    }
    // Too small for a page: PgDn and PgUp move no line, and nothing breaks.
    fresh_program(25, 80);
    headless::push_keys({KEY_DOWN});
    headless::push_resize(3, 10);
    headless::push_keys({KEY_PGDN, KEY_PGUP, KEY_DOWN});
    EXPECT_EQ(run_program(), headless::OUT_OF_KEYS);
    EXPECT_EQ(screen_info.screen_height, 3);
    ASSERT_NE(top_viewer(), nullptr);
    int after = top_viewer()->offset;
    EXPECT_EQ(run_keys({KEY_DOWN, KEY_DOWN}), headless::OUT_OF_KEYS);
    EXPECT_EQ(after, top_viewer()->offset) << "PgDn and PgUp moved no line; the two Downs one each";
}

TEST(Resize, TheListOpenedAtASizeTooSmallStillEndsTheProgram) {
    fresh_program(25, 80);
    headless::push_resize(15, 80);
    headless::push_key(KEY_F10);
    EXPECT_EQ(run_program(), 1) << "the fatal exit belongs to opening the list";
}

TEST(Resize, AMessageInTheTitleRowGoesWithTheRepaint) {
    char dir[] = "/tmp/leafturn-resize-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old_cwd[4096];
    ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
    ASSERT_EQ(chdir(dir), 0);
    ASSERT_EQ(mkdir("DR_VOSK.DOC", 0755), 0);  // the export fails
    EXPECT_EQ(run_keys({'$'}), headless::OUT_OF_KEYS);
    EXPECT_EQ(screen_row(2).substr(2, 22), "**ERROR WRITING FILE**");
    fresh_program(25, 80);
    headless::push_key('$');
    headless::push_resize(30, 90);
    EXPECT_EQ(run_program(), headless::OUT_OF_KEYS);
    EXPECT_EQ(screen_row(2).substr(2, 22), "The Story So Far      ");
    EXPECT_EQ(chdir(old_cwd), 0);
    EXPECT_EQ(rmdir((std::string(dir) + "/DR_VOSK.DOC").c_str()), 0);
    EXPECT_EQ(rmdir(dir), 0);
}

TEST(Resize, ScreenInfoFollowsAndTheWindowsGetBuffersOfTheirNewSize) {
    fresh_program(25, 80);
    headless::push_resize(40, 100);
    EXPECT_EQ(run_program(), headless::OUT_OF_KEYS);
    EXPECT_EQ(screen_info.screen_height, 40);
    EXPECT_EQ(screen_info.screen_width, 100);
    ASSERT_EQ(window_stack.window_count, 2);
    const window* desktop = window_stack.entries[0].win;
    const window* viewer = window_stack.entries[1].win;
    EXPECT_EQ(desktop->width, 100);
    EXPECT_EQ(desktop->height, 40);
    EXPECT_EQ(viewer->height, 39);
    EXPECT_EQ(page_rows(viewer), 35);
    EXPECT_EQ(viewer->live, 1) << "the running window stays live";
}

}  // namespace
