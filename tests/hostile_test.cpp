// The built program against hostile conditions: every terminal size, resizes,
// keys that must do nothing, a storm of random keys, and a leak check.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "pty_expect.h"
#include "pty_harness.h"

namespace {

// A scratch folder for the export, with printing going nowhere.
pty_options scratch(int rows, int cols) {
    pty_options o;
    o.rows = rows;
    o.cols = cols;
    o.cwd = "/tmp";
    o.env = {"LEAFTURN_PRINTER=/dev/null"};
    return o;
}

// The topic list is the topic count (15) + 3 = 18 rows high and opens only
// where the screen has at least that many rows (capped at 127).
TEST(Hostile, EverySizeStartsDrawsReadsKeysAndEnds) {
    const struct {
        int rows, cols;
        bool list_fits;
    } sizes[] = {{25, 80, true}, {50, 80, true}, {25, 40, true}, {6, 20, false}, {3, 10, false},
                 {127, 127, true}, {60, 200, true}, {18, 80, true}, {17, 80, false}, {200, 60, true}};
    for (const auto& z : sizes) {
        SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
        pty_session s(scratch(z.rows, z.cols));
        int shown_cols = z.cols < 127 ? z.cols : 127;
        ASSERT_TRUE(s.wait_for("ESC=Exit", 0)) << s.screen();
        s.send(keys::DOWN + keys::PGDN + keys::RIGHT + keys::END + keys::F1);
        s.settle();
        s.send(keys::ESC);  // alone: ESC and the next key at once would be Alt
        s.settle();
        s.send(keys::HOME);
        s.settle();
        EXPECT_EQ(s.row(0).find("ESC=Exit"), static_cast<size_t>(shown_cols - 8)) << "the bar ends at column 127 at most";
        s.send(keys::F10);
        if (z.list_fits) {
            if (z.rows >= 20) {
                EXPECT_TRUE(s.wait_for("UP/DOWN = Select", 18)) << s.screen();
            }
            s.send(keys::DOWN + keys::ENTER);
            s.settle();
            s.send(keys::ESC);
            EXPECT_EQ(s.wait_exit(), 0);
        } else {
            EXPECT_EQ(s.wait_exit(), 1) << "the list does not fit";
        }
        expect_restored(s);
    }
}

// The screen's cells for comparing two programs. Below 80 columns a long
// line writes over the viewer's right margin and frame, and a shorter one
// later leaves those cells as they were, so what they show depends on the
// lines shown before: on the text rows those two columns are left out.
std::string comparable(const pty_session& s, int rows, int cols) {
    std::string all;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            all += cols < 80 && r >= 4 && r < rows - 1 && c >= cols - 2 ? "?" : s.cell(c, r);
        all += "\n";
    }
    return all;
}

// The picture follows the terminal's size: after each change it is what a
// program started at that size shows after the same keys.
TEST(Hostile, TheScreenFollowsTheTerminalsSize) {
    const struct {
        int rows, cols;
        const char* last_row;  // what the bottom row starts with
    } sizes[] = {{50, 127, "└"}, {60, 200, "└"}, {12, 40, "└"}, {25, 80, "└"}};
    pty_session s(scratch(25, 80));
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    std::string keys_so_far;
    for (const auto& z : sizes) {
        SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
        s.resize(z.rows, z.cols);
        s.send(keys::DOWN);
        keys_so_far += keys::DOWN;
        s.settle();
        int shown_rows = z.rows < 127 ? z.rows : 127, shown_cols = z.cols < 127 ? z.cols : 127;
        EXPECT_EQ(s.row(0).find("ESC=Exit"), static_cast<size_t>(shown_cols - 8)) << s.screen();
        EXPECT_EQ(s.row(shown_rows - 1).substr(0, 3), z.last_row);
        pty_session fresh(scratch(z.rows, z.cols));
        ASSERT_TRUE(fresh.wait_for("ESC=Exit", 0));
        fresh.send(keys_so_far);
        fresh.settle();
        EXPECT_EQ(comparable(s, shown_rows, z.cols), comparable(fresh, shown_rows, z.cols));
        fresh.send("\x02");
    }
    s.send(keys::F10);
    EXPECT_TRUE(s.wait_for("ESC = Abort", 18));
    s.resize(12, 80);  // the list stays open, cut at the edge
    s.settle();
    s.resize(25, 80);
    EXPECT_TRUE(s.wait_for("ESC = Abort", 18)) << s.screen();
    s.send(keys::DOWN + keys::ENTER);
    EXPECT_TRUE(s.wait_for("What You Need to Play", 2)) << s.screen();
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    expect_restored(s);
}

// A window dragged by its corner: hundreds of sizes in a second, keys typed
// among them. The end is the picture of the last size with every key applied.
TEST(Hostile, AStormOfSizeChanges) {
    std::mt19937 random(300);
    pty_session s(scratch(25, 80));
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    long t0 = now_ms();
    for (int i = 0; i < 300; ++i) {
        s.resize(10 + static_cast<int>(random() % 60), 20 + static_cast<int>(random() % 150));
        if (i % 60 == 0) s.send(keys::DOWN);
        usleep(2000);
    }
    s.resize(30, 90);
    EXPECT_LT(now_ms() - t0, 2500) << "the storm took its second or so";
    pty_session fresh(scratch(30, 90));
    ASSERT_TRUE(fresh.wait_for("ESC=Exit", 0));
    fresh.send(keys::DOWN + keys::DOWN + keys::DOWN + keys::DOWN + keys::DOWN);
    fresh.settle();
    // A loaded machine may still be working through the storm: the picture
    // must come, however late.
    for (long deadline = now_ms() + 10000; s.screen() != fresh.screen() && now_ms() < deadline;) s.settle(100);
    EXPECT_EQ(s.screen(), fresh.screen()) << "five Downs, at 90x30";
    fresh.send("\x02");
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Hostile, KeysThatMustDoNothing) {
    const std::vector<std::string> inert = {
        "\x03", "\x1a", "\x1c", "\x1bx", "\x1b" "1", "\x1bP", keys::F11, keys::F12, keys::INS, keys::DEL,
        "\x80", "\xff", "\xc3\xa9", "\x1b[1;5C", "\x1b[", "\x1b[1;", "\x00", "\x1b[200~", "\x1b[M"};
    pty_session s(scratch(25, 80));
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send(keys::DOWN);
    s.settle();
    std::string before = s.screen();
    for (const auto& k : inert) {
        s.send(k);
        s.settle(80);  // also lets an unfinished sequence time out
        s.send("x");   // an ordinary key after it
        s.settle(40);
        EXPECT_EQ(s.screen(), before) << "after " << ::testing::PrintToString(k);
    }
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << "still alive, and ESC still ends it";
}

TEST(Hostile, AStormOfRandomKeys) {
    std::mt19937 random(20261222);
    const std::vector<std::string> known = {keys::UP, keys::DOWN, keys::LEFT, keys::RIGHT, keys::HOME, keys::END,
                                            keys::PGUP, keys::PGDN, keys::F1, keys::F10, keys::F11, keys::F12,
                                            keys::INS, keys::DEL, "\033OA", "\033OB", "\033OH", "\033OF",
                                            "\033[1~", "\033[4~", "\033OP", "\r", "\x01", "\033x"};
    std::string storm;
    for (int i = 0; i < 6000; ++i) {
        int kind = static_cast<int>(random() % 4);
        if (kind == 0) {
            storm += known[random() % known.size()];
        } else if (kind == 1) {
            char c;
            do c = static_cast<char>(random() % 32);
            while (c == 2 || c == 27);  // Ctrl-B and ESC end things
            storm += c;
        } else {
            storm += static_cast<char>(32 + random() % 95);
        }
    }
    pty_session s(scratch(25, 80));
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    for (size_t at = 0; at < storm.size(); at += 256) s.send(storm.substr(at, 256));
    s.settle(300);
    EXPECT_EQ(s.wait_exit(1), -1) << "still running";
    std::string screen = s.screen();
    bool list = s.row(2).substr(0, 3) == "┌";
    int top = list ? 2 : 1, bottom = list ? 19 : 24;
    EXPECT_EQ(s.row(top).substr(0, 3), "┌") << screen;
    EXPECT_EQ(s.row(bottom).substr(0, 3), "└") << screen;
    for (int r = top + 1; r < bottom; ++r) EXPECT_EQ(s.row(r).substr(0, 3), "│") << r << "\n" << screen;
    int status = -1;
    for (int esc = 0; esc < 3 && status < 0; ++esc) {
        s.send(keys::ESC);
        status = s.wait_exit(800);
    }
    if (status < 0) status = s.wait_exit(10000);  // a slow machine may still be ending
    EXPECT_EQ(status, 0) << "ESC at most three times ends it";
    expect_restored(s);
}

// After every key the terminal must show what a full repaint shows, on
// terminals narrower than the text, where rows end in the last column. One
// program gets the keys alone, update after update; a second gets each key
// and then a continue signal, which makes it send the whole picture anew.
TEST(Hostile, EveryKeyOfARandomWalkShowsWhatAFullRepaintShows) {
    const std::vector<std::string> walk_keys = {keys::UP,   keys::DOWN, keys::DOWN, keys::PGUP, keys::PGDN,
                                                keys::HOME, keys::END,  keys::LEFT, keys::RIGHT, keys::F1,
                                                keys::F10,  keys::ENTER};
    for (int cols : {40, 60}) {
        SCOPED_TRACE(std::to_string(cols) + " columns");
        std::mt19937 random(static_cast<unsigned>(cols));
        // The walk that once left the text rows unscrolled, then at random.
        std::vector<std::string> walk = {keys::RIGHT, keys::DOWN, keys::END, keys::UP, keys::DOWN};
        while (walk.size() < 250) walk.push_back(walk_keys[random() % walk_keys.size()]);
        pty_session updated(scratch(25, cols)), repainted(scratch(25, cols));
        ASSERT_TRUE(updated.wait_for("ESC=Exit", 0));
        ASSERT_TRUE(repainted.wait_for("ESC=Exit", 0));
        for (size_t i = 0; i < walk.size(); ++i) {
            updated.send(walk[i]);
            repainted.send(walk[i]);
            updated.settle(25);
            repainted.settle(25);
            repainted.signal(SIGCONT);
            repainted.settle(25);
            // A slow machine may still be drawing: a wrong cell stays wrong.
            for (int tries = 0; tries < 20 && updated.screen() != repainted.screen(); ++tries) {
                updated.settle(25);
                repainted.settle(25);
            }
            ASSERT_EQ(updated.screen(), repainted.screen())
                << "after key " << i << " " << ::testing::PrintToString(walk[i]);
        }
        updated.send("\x02");
        repainted.send("\x02");
        EXPECT_EQ(updated.wait_exit(), 1);
        EXPECT_EQ(repainted.wait_exit(), 1);
    }
}

TEST(Hostile, APrintCommandThatHangsDoesNotHoldTheProgram) {
    pty_options o = scratch(25, 80);
    o.env = {"LEAFTURN_PRINTER=|sleep 30"};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send("P");
    s.settle(300);
    long t0 = now_ms();
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(3000), 128 + SIGTERM);
    EXPECT_LT(now_ms() - t0, 2000) << "ended while the command still slept";
    expect_restored(s);
}

TEST(Hostile, AWholeSessionUnderValgrindLeaksNothing) {
#ifdef LEAFTURN_SANITIZED
    GTEST_SKIP() << "valgrind cannot run a sanitized binary; the plain build runs this test";
#endif
    if (access("/usr/bin/valgrind", X_OK) != 0) GTEST_FAIL() << "valgrind is missing: ./dev test installs it";
    char dir[] = "/tmp/leafturn-valgrind-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    pty_options o = scratch(25, 80);
    o.cwd = dir;
    o.env = {"LEAFTURN_PRINTER=" + std::string(dir) + "/printer"};
    o.wrapper = {"/usr/bin/valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
                 "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect"};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2, 30000));
    for (int i = 0; i < 10; ++i) {
        s.send(keys::F10);
        ASSERT_TRUE(s.wait_for("ESC = Abort", 18, 10000));
        s.send(i % 2 ? keys::ESC : keys::DOWN + keys::ENTER);
        s.settle();
    }
    s.send("P!$" + keys::F1 + "P" + keys::DOWN);
    s.settle(500);
    s.send(keys::ESC);
    s.settle(500);
    s.send(keys::END + "p");
    s.settle(500);
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(30000), 0) << s.stderr_text();
    std::string rm = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
}

}  // namespace
