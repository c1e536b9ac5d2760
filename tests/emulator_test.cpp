// The program in tmux, a real terminal emulator: what a test emulator may
// get right the same wrong way as the renderer, tmux shows as users see it.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

#include "tmux_session.h"

namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The cells whose backgrounds differ, described, or "". tmux leaves out the
// cells erased at a row's end, whatever their colour: only the cells both
// show are held against each other.
std::string colour_differences(const std::vector<std::vector<int>>& a, const std::vector<std::vector<int>>& b) {
    if (a.size() != b.size()) return "rows: " + std::to_string(a.size()) + " for " + std::to_string(b.size());
    std::string cells;
    for (size_t r = 0; r < a.size(); ++r)
        for (size_t c = 0; c < a[r].size() && c < b[r].size(); ++c)
            if (a[r][c] != b[r][c])
                cells += " row " + std::to_string(r) + " column " + std::to_string(c) + ": " + std::to_string(a[r][c]) +
                         " for " + std::to_string(b[r][c]);
    return cells;
}

void require_tmux() {
    if (access("/usr/bin/tmux", X_OK) != 0) GTEST_FAIL() << "tmux is missing: ./dev test installs it";
}

// Terminals whose line-drawing set is shifted in (SO) must have it enabled
// first, or every frame shows as letters.
TEST(Emulator, LinesWithoutUnicodeOnTerminalsThatShiftIn) {
    require_tmux();
    for (const char* term : {"screen", "screen-256color", "tmux", "tmux-256color", "vt100", "linux", "dvtm"}) {
        SCOPED_TRACE(term);
        tmux_session s(25, 80, {std::string("TERM=") + term, "LANG=C", "PATH=/usr/bin:/bin"});
        ASSERT_TRUE(s.wait_for("The Story So Far", 2)) << term;
        std::vector<std::string> rows = s.rows();
        ASSERT_GE(rows.size(), 25u);
        EXPECT_EQ(rows[1], "┌" + repeat("─", 78) + "┐");
        EXPECT_EQ(rows[2].substr(0, 3), "│");
        EXPECT_EQ(rows[24], "└" + repeat("─", 78) + "┘");
        s.send_keys({"Escape"});
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

// tmux hands two ESC keys typed within its escape time on as one "\e\e".
TEST(Emulator, EscapeTwiceLeavesHelpAndThenTheProgram) {
    require_tmux();
    tmux_session s(25, 80, {"TERM=tmux-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send_keys({"F1"});
    ASSERT_TRUE(s.wait_for("HELP: HOW TO USE THIS PROGRAM", 2));
    s.send_keys({"\033\033"}, true);
    EXPECT_EQ(s.wait_exit(), 0) << "out of help, then out of the program";
}

// tmux erases in the current colour, though the types it names do not say
// so: inside it (TMUX set) the program erases the viewer's blanks, and they
// must come out in the viewer's colour.
TEST(Emulator, InsideTmuxErasedBlanksShowTheViewersColour) {
    require_tmux();
    for (const char* term : {"TERM=tmux-256color", "TERM=screen-256color"}) {
        SCOPED_TRACE(term);
        tmux_session s(25, 80, {term, "TMUX=/tmp/tmux-0/default,1,0", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"});
        ASSERT_TRUE(s.wait_for("The Story So Far", 2));
        s.send_keys({"NPage", "Right"});
        ASSERT_TRUE(s.wait_for("What You Need to Play", 2));
        std::vector<std::vector<int>> bg;
        for (int tries = 0; tries < 25 && ((bg = s.backgrounds()).size() < 11 || bg[10].size() < 80); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ASSERT_GE(bg.size(), 11u);
        ASSERT_GE(bg[10].size(), 80u);
        for (int col = 60; col < 79; ++col) EXPECT_EQ(bg[10][col], 6) << "column " << col;
        s.send_keys({"Escape"});
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

// As the pty walk does, in tmux: one program gets keys alone, update after
// update; the other is made to repaint everything after each key. Both as
// a terminal type that cannot erase in colour, and as tmux's own type with
// TMUX set, where the program erases in colour and must see the colours
// right too. At 40 columns, narrower than the text, and at 150, wider than
// the picture.
TEST(Emulator, RandomWalksShowWhatAFullRepaintShows) {
    require_tmux();
    const std::vector<std::string> walk_keys = {"Up", "Down", "Down", "PPage", "NPage", "Home",
                                                "End", "Left", "Right", "F1", "F10", "Enter"};
    const std::vector<std::vector<std::string>> types = {{"TERM=screen-256color"},
                                                         {"TERM=tmux-256color", "TMUX=/tmp/tmux-0/default,1,0"}};
    for (const auto& type : types)
        for (int cols : {40, 80, 150}) {
            SCOPED_TRACE(type[0] + ", " + std::to_string(cols) + " columns");
            std::mt19937 random(static_cast<unsigned>(cols));
            // Downs one after another first: each scrolls with the cursor left at the bottom row's end.
            std::vector<std::string> walk = {"Down", "Down", "Down", "Down", "Down", "Down", "Right", "Down", "End", "Up", "Down"};
            while (walk.size() < 80) walk.push_back(walk_keys[random() % walk_keys.size()]);
            std::vector<std::string> env = {"LANG=C.UTF-8", "PATH=/usr/bin:/bin", "LEAFTURN_PRINTER=/dev/null"};
            env.insert(env.end(), type.begin(), type.end());
            tmux_session updated(25, cols, env), repainted(25, cols, env);
            ASSERT_TRUE(updated.wait_for("ESC=Exit", 0));
            ASSERT_TRUE(repainted.wait_for("ESC=Exit", 0));
            int repainted_pid = repainted.pid();
            ASSERT_GT(repainted_pid, 0);
            for (size_t i = 0; i < walk.size(); ++i) {
                updated.send_keys({walk[i]});
                repainted.send_keys({walk[i]});
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                kill(repainted_pid, SIGCONT);
                // tmux shows what it is sent a moment later: a wrong cell stays wrong.
                std::vector<std::string> a, b;
                std::vector<std::vector<int>> a_bg, b_bg;
                for (int tries = 0; tries < 25; ++tries) {
                    a = updated.rows();
                    b = repainted.rows();
                    a_bg = updated.backgrounds();
                    b_bg = repainted.backgrounds();
                    if (a == b && colour_differences(a_bg, b_bg).empty()) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                }
                std::string differing;
                for (size_t r = 0; r < a.size() && r < b.size(); ++r)
                    if (a[r] != b[r]) differing += std::to_string(r) + ": " + a[r] + "\n   " + b[r] + "\n";
                ASSERT_EQ(a, b) << "after key " << i << " " << walk[i] << "\n" << differing;
                ASSERT_EQ(colour_differences(a_bg, b_bg), "") << "the colours after key " << i << " " << walk[i];
            }
        }
}

}  // namespace
