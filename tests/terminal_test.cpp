// The built program on a real pseudo-terminal: what it draws, the keys as
// terminals send them, the banner, and every way out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "pty_expect.h"
#include "pty_harness.h"

#include "test_files.h"

namespace {

const std::string TOP_80 = "Dr. Vosk Manual 1.35 - Electronic Game Manual      F1=Help  F10=Topics  ESC=Exit";

TEST(Terminal, DesktopTopRowAndColoursAt80x25) {
    pty_session s;
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.settle();
    EXPECT_EQ(s.row(0), TOP_80);
    EXPECT_EQ(s.row(1), "┌" + [] { std::string d; for (int i = 0; i < 78; ++i) d += "─"; return d; }() + "┐");
    EXPECT_TRUE(s.alt_screen());
    EXPECT_FALSE(s.cursor_visible());
    cell_colour top = s.colour(0, 0);
    EXPECT_EQ(top.fg, 11) << "bright yellow";
    EXPECT_EQ(top.bg, 1) << "red";
    cell_colour text = s.colour(5, 4);
    EXPECT_EQ(text.fg, 0);
    EXPECT_EQ(text.bg, 6) << "cyan";
    cell_colour title = s.colour(3, 2);
    EXPECT_EQ(title.fg, 10) << "bright green";
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    expect_restored(s);
}

TEST(Terminal, DesktopAt40x25HasNoTitle) {
    pty_options o;
    o.cols = 40;
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("F1=Help", 0));
    s.settle();
    EXPECT_EQ(s.row(0), std::string(11, ' ') + "F1=Help  F10=Topics  ESC=Exit");
    EXPECT_EQ(s.colour(0, 0).bg, 1);
    s.send("\x02");
    EXPECT_EQ(s.wait_exit(), 1);
}

TEST(Terminal, ASmallTerminalStillShowsTheKeys) {
    pty_options o;
    o.rows = 6;
    o.cols = 30;
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("ESC=Exit", 0));
    s.settle();
    EXPECT_EQ(s.row(0).find("F1=Help"), 1u);
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Terminal, CtrlAWritesTheBannerOnTheScreen) {
    pty_session s;
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send("\x01");
    ASSERT_TRUE(s.wait_for("LEAFTURN version 1.02", 0));
    s.settle();
    EXPECT_EQ(s.row(0), "  LEAFTURN version 1.02 Dr. Vosk electronic manual  " + TOP_80.substr(52));
    EXPECT_EQ(s.colour(5, 0).bg, 1) << "in the colours of the cells it covers";
    s.send("\x01");
    s.settle();
    EXPECT_EQ(s.row(0).substr(0, 52), "  LEAFTURN version 1.02 Dr. Vosk electronic manual  ");
    EXPECT_EQ(s.row(1).substr(0, 3), "┌");
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Terminal, CtrlAWithStandardOutputRedirectedWritesTheFile) {
    char path[] = "/tmp/leafturn-banner-XXXXXX";
    close(mkstemp(path));
    pty_options o;
    o.stdout_file = path;
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send("\x01\x01");
    s.settle(300);
    EXPECT_EQ(s.row(0), TOP_80) << "nothing of it on the screen";
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    std::string banner = "  LEAFTURN version 1.02 Dr. Vosk electronic manual  \r";
    EXPECT_EQ(read_file(path), banner + banner);
    unlink(path);
}

TEST(Terminal, ABrokenStandardOutputDoesNotEndTheProgram) {
    pty_options o;
    o.stdout_broken = true;
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send("\x01\x01");  // the banner into a pipe with no reader: SIGPIPE, EPIPE
    s.settle(300);
    s.send(keys::DOWN);
    EXPECT_TRUE(s.wait_for("nobody in town likes", 4));
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Terminal, CtrlBEndsWithStatusOneAndLeavesTheScreenAsText) {
    pty_session s;
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send(keys::DOWN);
    s.send("\x02");
    EXPECT_EQ(s.wait_exit(), 1);
    expect_restored(s);
    EXPECT_NE(s.screen().find("nobody in town likes to talk about"), std::string::npos)
        << "the last picture stays visible";
    EXPECT_EQ(s.stderr_text(), "") << "no message";
}

// Without Unicode the last picture is plain ASCII, drawn as the renderer
// draws where the terminal has no line-drawing set.
TEST(Terminal, WithoutUnicodeTheLastScreenIsPlainText) {
    pty_options o;
    o.env = {"LANG=C", "LC_ALL=C"};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send("\x02");
    EXPECT_EQ(s.wait_exit(), 1);
    std::string screen = s.screen();
    EXPECT_NE(screen.find("+" + std::string(78, '-') + "+"), std::string::npos) << screen;
    EXPECT_NE(screen.find("| The Story So Far"), std::string::npos);
}

TEST(Terminal, SignalsRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
        SCOPED_TRACE(sig);
        pty_session s;
        ASSERT_TRUE(s.wait_for("The Story So Far", 2));
        s.signal(sig);
        int status = s.wait_exit();
        EXPECT_EQ(status, 128 + sig) << "ended as the signal ends a program";
        expect_restored(s);
    }
}

TEST(Terminal, WithoutATerminalItSaysSoAndEnds) {
    pty_options o;
    o.no_terminal = true;
    pty_session s(o);
    EXPECT_EQ(s.wait_exit(1000), 1) << "within a second";
    std::string err = s.stderr_text();
    EXPECT_NE(err.find("leafturn: needs a terminal"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line";
}

TEST(Terminal, TerminalsThatCannotMoveTheCursor) {
    for (const char* term : {"TERM=dumb", "TERM=no-such-terminal-type", "TERM="}) {
        SCOPED_TRACE(term);
        pty_options o;
        o.env = {term};
        pty_session s(o);
        EXPECT_EQ(s.wait_exit(2000), 1);
        std::string err = s.stderr_text();
        EXPECT_EQ(err.rfind("leafturn: needs a terminal", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    }
}

}  // namespace

namespace {

// A whole reading session: help, the topic list, a choice, scrolling, ESC.
void reading_session(int rows) {
    SCOPED_TRACE(rows);
    pty_options o;
    o.rows = rows;
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send(keys::F1);
    ASSERT_TRUE(s.wait_for("HELP: HOW TO USE THIS PROGRAM", 2));
    EXPECT_TRUE(s.wait_for("Press ESC to leave help", 4));
    s.send(keys::ESC);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send(keys::F10);
    ASSERT_TRUE(s.wait_for("UP/DOWN = Select Topic", 18));
    s.send(keys::DOWN + keys::DOWN + keys::UP + keys::DOWN + keys::ENTER);
    ASSERT_TRUE(s.wait_for("Installing and Starting the Game", 2));
    EXPECT_TRUE(s.wait_for("Dr. Vosk comes on three high-density floppy disks", 4));
    s.send(keys::PGDN);
    if (rows == 25) {
        EXPECT_TRUE(s.wait_for("1. Go to the game's directory", 4)) << s.screen();
    } else {
        // 40 lines and a page of 45: PgDn reaches the end, the rows go blank.
        EXPECT_TRUE(s.wait_for("│" + std::string(78, ' ') + "│", 4)) << s.screen();
    }
    s.send(keys::HOME + keys::DOWN);
    EXPECT_TRUE(s.wait_for("from the floppy disks themselves", 4)) << s.screen();
    EXPECT_EQ(s.row(rows - 1).substr(0, 3), "└");
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    expect_restored(s);
}

TEST(Terminal, AReadingSessionAt80x25) { reading_session(25); }
TEST(Terminal, AReadingSessionAt80x50) { reading_session(50); }

// What the environment makes of the colours: the desktop's top row (0x4E),
// the viewer's text (0x30) and title (0x3A).
TEST(Terminal, TheEnvironmentChoosesTheColours) {
    struct looks_case {
        const char* name;
        std::vector<std::string> env;
        cell_colour top, text, title;  // fg, bg: palette index or -1 for the default
    };
    const looks_case cases[] = {
        {"256 colours", {}, {11, 1, false, false}, {0, 6, false, false}, {10, 6, false, false}},
        {"NO_COLOR empty keeps the colours", {"NO_COLOR="}, {11, 1, false, false}, {0, 6, false, false},
         {10, 6, false, false}},
        // Bright foregrounds as bold where only eight colours are.
        {"eight colours", {"TERM=xterm"}, {3, 1, true, false}, {0, 6, false, false}, {2, 6, true, false}},
        // 0x70 reverse video, 0x07 plain, 0x0F bold: the monochrome palette's rules.
        {"NO_COLOR", {"NO_COLOR=1"}, {-1, -1, false, true}, {-1, -1, false, false}, {-1, -1, true, false}},
    };
    auto same = [](const cell_colour& a, const cell_colour& b) {
        return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.reverse == b.reverse;
    };
    auto text = [](const cell_colour& c) {
        return std::to_string(c.fg) + "/" + std::to_string(c.bg) + (c.bold ? " bold" : "") + (c.reverse ? " reverse" : "");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pty_options o;
        o.env = c.env;
        pty_session s(o);
        ASSERT_TRUE(s.wait_for("The Story So Far", 2));
        s.settle();
        EXPECT_TRUE(same(s.colour(3, 0), c.top)) << "top row: " << text(s.colour(3, 0));
        EXPECT_TRUE(same(s.colour(5, 4), c.text)) << "text: " << text(s.colour(5, 4));
        EXPECT_TRUE(same(s.colour(3, 2), c.title)) << "title: " << text(s.colour(3, 2));
        s.send(keys::ESC);
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

TEST(Terminal, PrintAndExportAreByteExact) {
    char dir[] = "/tmp/leafturn-term-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string printer = std::string(dir) + "/printer";
    pty_options o;
    o.cwd = dir;
    o.env = {"LEAFTURN_PRINTER=" + printer};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send(keys::PGDN + "P!$");
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    std::string printed = read_file(printer), file = read_file(std::string(dir) + "/DR_VOSK.DOC");
    std::string heading = "\r\n\r\n   :: THE STORY SO FAR ::\r\n\r\n   Deep beneath the sleepy";
    EXPECT_EQ(printed.substr(0, heading.size()), heading) << "P from the first line, however scrolled";
    size_t first_job = printed.find('\f');
    ASSERT_NE(first_job, std::string::npos);
    std::string whole = printed.substr(first_job + 1);
    EXPECT_EQ(whole.substr(0, 2), "\r\n");
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole.back(), '\f');
    // The export is the whole-manual print without headers and form feed.
    EXPECT_EQ(file, without_page_headers(whole));
    EXPECT_EQ(file.find('\f'), std::string::npos);
    std::string rm = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
}

}  // namespace

namespace {

// Where each "ESC [ digits final" sequence starts in out, and its final byte;
// numeric_csi keeps those with at least one digit.
std::vector<std::pair<size_t, char>> csi(const std::string& out, bool digits_only = false) {
    std::vector<std::pair<size_t, char>> found;
    for (size_t at = out.find("\033["); at != std::string::npos; at = out.find("\033[", at + 1)) {
        size_t k = at + 2;
        while (k < out.size() && isdigit(static_cast<unsigned char>(out[k]))) ++k;
        if (k < out.size() && (!digits_only || k > at + 2)) found.emplace_back(at, out[k]);
    }
    return found;
}
std::vector<std::pair<size_t, char>> numeric_csi(const std::string& out) { return csi(out, true); }

TEST(Terminal, WithoutUnicodeTheLinesComeFromTheLineDrawingSet) {
    pty_options o;
    o.env = {"LANG=C", "LC_ALL=C"};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.settle();
    std::string dashes;
    for (int i = 0; i < 78; ++i) dashes += "─";
    EXPECT_EQ(s.row(1), "┌" + dashes + "┐") << s.screen();
    EXPECT_EQ(s.row(24), "└" + dashes + "┘");
    EXPECT_EQ(s.row(2).substr(0, 3), "│");
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.output().find("\xe2\x94"), std::string::npos) << "no UTF-8 was sent";
}

TEST(Terminal, NoRepeatSequencesThatManyTerminalsLack) {
    // Terminals that call themselves xterm without REP (CSI n b) would show
    // garbage, so the program never sends it, even where terminfo offers it.
    pty_session s;
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send(keys::PGDN + keys::F10);
    EXPECT_TRUE(s.wait_for("ESC = Abort", 18));
    s.send(keys::ESC);
    s.settle();
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    for (auto [at, final] : numeric_csi(s.output())) EXPECT_NE(final, 'b') << "REP at byte " << at;
}

// GNU screen (STY set) erases in the default colours unless told
// otherwise, whatever TERM says: blanks then go out as blanks. tmux (TMUX
// set) erases in the current colour and erases characters, though its
// types do not say so; a terminal started from inside it names a type of
// its own.
TEST(Terminal, InsideAMultiplexerBlanksAreErasedAsItErases) {
    struct {
        std::vector<std::string> env;
        bool erases;
    } cases[] = {
        {{"STY=4242.pts-0.host", "TERM=xterm-256color"}, false},
        {{"TMUX=/tmp/tmux-0/default,1,0", "TERM=tmux-256color"}, true},
        {{"TMUX=/tmp/tmux-0/default,1,0", "TERM=screen-256color"}, true},
        {{"TMUX=/tmp/tmux-0/default,1,0", "STY=4242.pts-0.host", "TERM=screen-256color"}, false},
        {{"TMUX=/tmp/tmux-0/default,1,0", "TERM=dvtm-256color"}, false},  // dvtm started inside tmux
        {{"TERM=tmux-256color"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.env));
        pty_options o;
        o.env = c.env;
        pty_session s(o);
        ASSERT_TRUE(s.wait_for("The Story So Far", 2));
        s.send(keys::PGDN + keys::RIGHT);
        EXPECT_TRUE(s.wait_for("What You Need to Play", 2));
        s.settle();
        EXPECT_EQ(s.colour(60, 10).bg, 6) << "the viewer's blanks in its own colour";
        s.send(keys::ESC);
        EXPECT_EQ(s.wait_exit(), 0);
        bool erased = false, characters = false;
        for (auto [at, final] : csi(s.output())) {
            erased = erased || final == 'X' || final == 'K';
            characters = characters || final == 'X';
        }
        EXPECT_EQ(erased, c.erases);
        EXPECT_EQ(characters, c.erases) << "a few cells erased, not written";
    }
}

TEST(Terminal, TheMouseWheelScrollsThroughAlternateScrollMode) {
    pty_session s;
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    EXPECT_NE(s.output().find("\033[?1007h"), std::string::npos);
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_NE(s.output().find("\033[?1007l"), std::string::npos) << "and turned off at the end";
}

}  // namespace

namespace {

// Other terminal types describe other ways to move, colour and draw lines;
// the picture must come out the same, in UTF-8 and, where the line-drawing
// set is shifted in and must be enabled first, in the C locale too.
// Output modes that map what goes out (capitals for small letters, a
// carriage return sent as a line feed, a line feed as both) change no byte
// the program sends, and come back as they were.
TEST(Terminal, TheUsersOutputModesChangeNothingItSends) {
    std::string screens[2];
    for (int mapped = 0; mapped < 2; ++mapped) {
        pty_options o;
        if (mapped == 1) o.output_modes = OPOST | OLCUC | OCRNL | ONLCR;
        pty_session s(o);
        ASSERT_TRUE(s.wait_for("The Story So Far", 2)) << s.screen();
        s.send(keys::DOWN);
        s.send(keys::PGDN);
        s.settle();
        screens[mapped] = s.screen();
        s.send(keys::ESC);
        EXPECT_EQ(s.wait_exit(), 0);
        if (mapped == 1) EXPECT_EQ(s.modes().c_oflag & o.output_modes, o.output_modes);
    }
    EXPECT_EQ(screens[1], screens[0]);
}

TEST(Terminal, OtherTerminalTypesShowTheSamePicture) {
    const struct {
        const char* term;
        const char* lang;
    } cases[] = {
        {"xterm", "C.UTF-8"},      {"vt100", "C.UTF-8"},     {"vt220", "C.UTF-8"},
        {"linux", "C.UTF-8"},      {"screen", "C.UTF-8"},    {"tmux-256color", "C.UTF-8"},
        {"rxvt-unicode-256color", "C.UTF-8"}, {"ansi", "C.UTF-8"},
        {"screen", "C"},           {"screen-256color", "C"}, {"tmux", "C"},
        {"tmux-256color", "C"},    {"vt100", "C"},           {"linux", "C"},
        {"dvtm", "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + c.lang);
        pty_options o;
        o.env = {std::string("TERM=") + c.term, std::string("LANG=") + c.lang};
        pty_session s(o);
        ASSERT_TRUE(s.wait_for("The Story So Far", 2)) << s.screen();
        s.send(keys::DOWN);
        s.send(keys::DOWN);
        EXPECT_TRUE(s.wait_for("Oddities. Fifty years ago", 4)) << s.screen();
        s.settle();
        std::string dashes;
        for (int i = 0; i < 78; ++i) dashes += "─";
        EXPECT_EQ(s.row(1), "┌" + dashes + "┐") << s.screen();
        EXPECT_EQ(s.row(24), "└" + dashes + "┘");
        EXPECT_EQ(s.row(12).substr(0, 3), "│");
        EXPECT_EQ(s.row(0).substr(51), "F1=Help  F10=Topics  ESC=Exit");
        s.send(keys::ESC);
        EXPECT_EQ(s.wait_exit(), 0);
        // vt100's sgr0, among others, ends in a delay mark that no terminal shows
        EXPECT_EQ(s.output().find("$<"), std::string::npos) << "a padding mark reached the terminal";
    }
}

}  // namespace
