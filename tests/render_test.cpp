// The screen renderer against a terminal emulator: whatever the program
// puts, after each flush the emulated terminal shows exactly that picture,
// in every mode the renderer knows (UTF-8 or line-drawing set, colour or
// monochrome), through scrolls, repeats, erases and wraps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>
#include <vterm.h>

#include "console/console.h"
#include "console/render.h"
#include "console/render_internal.h"
#include "console/signals.h"
#include "console/terminal_state.h"
#include "pty_harness.h"
#include "tmux_session.h"

namespace {

const int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct emulator {
    VTerm* vt;
    VTermScreen* screen;
    emulator(int rows, int cols, bool utf8) {
        vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, utf8);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~emulator() { vterm_free(vt); }
    void feed(const char* bytes, size_t n) { vterm_input_write(vt, bytes, n); }
    VTermScreenCell cell(int row, int col) const {
        VTermScreenCell c;
        vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
        return c;
    }
};

struct mode_case {
    const char* name;
    bool utf8, colour;
    const char* term;
    con::known_terminal known = {};
};

void PrintTo(const mode_case& m, std::ostream* os) { *os << m.name; }

class Renderer : public ::testing::TestWithParam<mode_case> {};

// What is wrong with a cell in the emulator, or "" when it is right.
std::string cell_fault(const emulator& e, int row, int col, uint8_t ch, uint8_t attr, const mode_case& m) {
    VTermScreenCell c = e.cell(row, col);
    bool blank = ch == ' ';
    uint32_t got = c.chars[0] == 0 ? ' ' : c.chars[0];
    uint32_t want = ch == 0xB3 ? 0x2502u : ch == 0xC4 ? 0x2500u : ch;  // │ and ─, either way sent
    if (got != want) return "character " + std::to_string(got) + " for " + std::to_string(want);
    if (m.colour) {
        int bg = ANSI[(attr >> 4) & 7];
        if (!VTERM_COLOR_IS_INDEXED(&c.bg) || c.bg.indexed.idx != bg) return "background";
        if (!blank) {
            bool bright = con::render_colours() >= 16;
            int fg = ANSI[attr & 7] + (attr & 8 && bright ? 8 : 0);
            if (!VTERM_COLOR_IS_INDEXED(&c.fg) || c.fg.indexed.idx != fg) return "foreground";
            if (!bright && (c.attrs.bold != 0) != ((attr & 8) != 0)) return "bold";
        }
    } else {
        if ((c.attrs.reverse != 0) != (((attr >> 4) & 7) != 0)) return "reverse";
        if (!blank && (c.attrs.bold != 0) != ((attr & 8) != 0)) return "bold";
    }
    return "";
}

// What the terminal is sent before the first picture that the renderer
// relies on: a terminal whose line-drawing set must first be named.
void feed_set_up(emulator* e, std::string* sent) {
    const char* enacs = con::render_string("enacs");
    if (enacs == nullptr) return;
    e->feed(enacs, strlen(enacs));
    if (sent != nullptr) sent->append(enacs);
}

// What a terminal takes at once of the scroll sent at a move: half of it,
// as a terminal with little room takes; the rest follows as a flush's does.
std::string taken_at_once;
size_t take_half(const char* bytes, size_t n) {
    taken_at_once.assign(bytes, n / 2);
    return n / 2;
}

// The scroll sent at a move: the part taken at once, then the rest.
std::string flush_move() {
    taken_at_once.clear();
    size_t n;
    const char* rest = con::render_flush_move(&n, take_half);
    return taken_at_once + std::string(rest, n);
}

// One flush, fed to the emulator and kept with what was sent before; its bytes.
std::string flush_into(emulator* e, std::string* sent) {
    size_t n;
    const char* bytes = con::render_flush(&n);
    e->feed(bytes, n);
    sent->append(bytes, n);
    return std::string(bytes, n);
}

// A row of the emulator as text: blanks for empty cells, the frame's │ as
// its UTF-8.
std::string row_text(const emulator& e, int row, int cols) {
    std::string text;
    for (int c = 0; c < cols; ++c) {
        uint32_t ch = e.cell(row, c).chars[0];
        text += ch == 0x2502 ? "\u2502" : std::string(1, ch == 0 ? ' ' : static_cast<char>(ch));
    }
    return text;
}

// Whether bytes set a scrolling region.
bool sets_region(const std::string& bytes) { return std::regex_search(bytes, std::regex("\033\\[[0-9]+;[0-9]+r")); }

// Rows framed by '|' at both ends, put cell by cell in one attribute, a
// picture cols wide on a terminal of type term term_cols wide; each flush
// fed to the emulator and kept.
struct framed_screen {
    int cols;
    uint8_t attr;
    emulator e;
    std::string sent;
    std::vector<std::string> text;
    framed_screen(const char* term, bool colour, uint8_t attr_, int rows, int cols_, int term_cols)
        : cols(cols_), attr(attr_), e(rows, term_cols, true), text(static_cast<size_t>(rows)) {
        EXPECT_TRUE(con::render_describe(term, 1));
        EXPECT_TRUE(con::render_setup(true, colour, {}));
        con::render_picture(rows, cols);
        con::render_terminal(rows, term_cols);
        feed_set_up(&e, &sent);
    }
    void put_row(int r, const std::string& line) {
        text[r] = "|" + line + std::string(static_cast<size_t>(cols - 2) - line.size(), ' ') + "|";
        for (int c = 0; c < cols; ++c) {
            const uint8_t cell[2] = {static_cast<uint8_t>(text[r][c]), attr};
            con::render_put(r, c, cell, 1);
        }
    }
    std::string flush() { return flush_into(&e, &sent); }
};

// One step of a random walk: the picture changes, and the renderer is
// given what changed (put is what it was given before). A scroll sent at
// the move goes into *early.
void random_step(std::mt19937& random, unsigned seed, int step, int rows, int cols, std::vector<uint8_t>& picture,
                 std::vector<uint8_t>& put, std::string* early) {
    const uint8_t chars[] = {' ', ' ', ' ', 'a', 'b', 'q', 'x', 0xB3, 0xC4};
    const uint8_t attrs[] = {0x30, 0x3A, 0x4E, 0x23, 0x1C, 0x07, 0x70, 0x0F};
    int kind = static_cast<int>(random() % 4);
    if (kind == 0) {
        // A band of rows moves up or down, as the viewer scrolls.
        int top = 1 + static_cast<int>(random() % 5), bottom = 15 + static_cast<int>(random() % 9);
        if (bottom >= rows) bottom = rows - 1;
        int k = static_cast<int>(random() % 7) - 3;
        std::vector<uint8_t> before = picture;
        // Half the time the renderer is told of the move, as the viewer
        // tells it, and only the rows it opens are put afresh; a move may
        // also cover only some columns.
        bool told = random() % 2 == 0 && k != 0;
        if (told && random() % 2 == 0) k = k * 4;  // the program moves further than a search looks
        int left = told && random() % 3 == 0 ? static_cast<int>(random() % 3) : 0;
        if (told) {
            int from_top = k > 0 ? top + k : top, from_bottom = k > 0 ? bottom : bottom + k;
            con::render_move(from_top, from_bottom, left, cols - 1, from_top - k, left);
            // Every other time its scroll goes out at once, as the
            // program sends it before it draws the rows that come in.
            if ((seed + step) % 2 == 1) *early += flush_move();
            for (int r = from_top; r <= from_bottom; ++r)
                std::copy(&before[(r * cols + left) * 2], &before[(r + 1) * cols * 2], &put[((r - k) * cols + left) * 2]);
        }
        for (int r = top; r <= bottom; ++r) {
            int from = r + k;
            for (int c = left; c < cols; ++c)
                for (int b = 0; b < 2; ++b)
                    picture[(r * cols + c) * 2 + b] =
                        from >= top && from <= bottom ? before[(from * cols + c) * 2 + b] : (b ? 0x30 : ' ');
        }
    } else {
        // A rectangle, like a window copy, or a run, like a row of text.
        int top = static_cast<int>(random() % rows), left = static_cast<int>(random() % cols);
        int h = kind == 1 ? 1 : 1 + static_cast<int>(random() % (rows - top));
        int w = 1 + static_cast<int>(random() % (cols - left));
        uint8_t attr = attrs[random() % sizeof attrs];
        for (int r = top; r < top + h; ++r)
            for (int c = left; c < left + w; ++c) {
                picture[(r * cols + c) * 2] = chars[random() % sizeof chars];
                picture[(r * cols + c) * 2 + 1] = kind == 3 ? attrs[random() % sizeof attrs] : attr;
            }
    }
    // Only the rows that changed are put, as the program puts only what
    // it draws: the renderer must know the rest is as it was.
    for (int r = 0; r < rows; ++r)
        if (std::equal(&picture[r * cols * 2], &picture[(r + 1) * cols * 2], &put[r * cols * 2]) == false || step == 0)
            con::render_put(r, 0, &picture[r * cols * 2], cols);
    put = picture;
}

// One random walk of updates from seed; the first step whose flush leaves
// the emulated screen unlike the picture, described, or "". Its bytes go
// into *sent. With tries, before each step a try makes other steps and a
// flush, and is undone: the walk must send the very same bytes.
// The terminal of mode m must be described (render_describe) already.
std::string walk(const mode_case& m, int rows, int cols, int term_cols, unsigned seed, bool tries = false,
                 std::string* sent = nullptr) {
    if (!con::render_setup(m.utf8, m.colour, m.known)) return "no terminal";
    con::render_picture(rows, cols);
    con::render_terminal(rows, term_cols);
    emulator e(rows, term_cols, m.utf8);
    feed_set_up(&e, nullptr);
    std::vector<uint8_t> picture(rows * cols * 2);
    for (int i = 0; i < rows * cols; ++i) picture[2 * i] = ' ', picture[2 * i + 1] = 7;
    std::vector<uint8_t> put = picture;  // what the renderer was given
    std::mt19937 random(seed), other(seed + 1000);
    for (int step = 0; step < 400; ++step) {
        if (tries && con::render_try_begin()) {
            // Other steps, or half the time the very step that comes next:
            // the renderer then takes the try's flushes as they were.
            std::vector<uint8_t> tried = picture, tried_put = put;
            std::string ignored;
            if (other() % 2 == 0) {
                std::mt19937 same = random;
                random_step(same, seed, step, rows, cols, tried, tried_put, &ignored);
            } else {
                for (int i = 0, n = 1 + static_cast<int>(other() % 3); i < n; ++i)
                    random_step(other, seed, step + i, rows, cols, tried, tried_put, &ignored);
            }
            size_t n;
            (void)con::render_flush(&n);
            con::render_try_end();
        }
        std::string early;
        random_step(random, seed, step, rows, cols, picture, put, &early);
        e.feed(early.data(), early.size());
        if (sent != nullptr) *sent += early;
        size_t n;
        const char* bytes = con::render_flush(&n);
        e.feed(bytes, n);
        if (sent != nullptr) sent->append(bytes, n);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                std::string fault =
                    cell_fault(e, r, c, picture[(r * cols + c) * 2], picture[(r * cols + c) * 2 + 1], m);
                if (!fault.empty())
                    return "step " + std::to_string(step) + ", row " + std::to_string(r) + ", column " +
                           std::to_string(c) + ": " + fault;
            }
        // Past the picture the terminal keeps blanks in its default colours.
        for (int r = 0; r < rows; ++r)
            for (int c = cols; c < term_cols; ++c) {
                VTermScreenCell cell = e.cell(r, c);
                bool blank = cell.chars[0] == 0 || cell.chars[0] == ' ';
                if (!blank || !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) || cell.attrs.reverse)
                    return "step " + std::to_string(step) + ", row " + std::to_string(r) + ", column " +
                           std::to_string(c) + ": not a default blank past the picture";
            }
    }
    return "";
}

// Walks at the terminal's own width, at one narrower than the text (a
// cursor waiting to wrap at the last column is common in both), and on a
// terminal wider than the picture, as one over 127 columns is.
struct walk_width {
    int cols, term_cols;
};
const walk_width WALK_WIDTHS[] = {{80, 80}, {40, 40}, {80, 100}};

std::string walk_name(const mode_case& m, const walk_width& w, unsigned seed) {
    return std::string(m.term) + " " + std::to_string(w.cols) + " columns on " + std::to_string(w.term_cols) +
           ", seed " + std::to_string(seed);
}

// Sixty fixed seeds at each width.
TEST_P(Renderer, TheTerminalShowsExactlyThePicture) {
    const mode_case m = GetParam();
    // Once: each description loaded stays loaded for the process.
    ASSERT_TRUE(con::render_describe(m.term, 1));
    for (const walk_width& w : WALK_WIDTHS)
        for (unsigned seed = 1; seed <= 60; ++seed)
            EXPECT_EQ(walk(m, 25, w.cols, w.term_cols, seed), "") << walk_name(m, w, seed);
}

// A row's cost where it stands lies between its letters the terminal shows
// another character for, after a move, and all its cells written: bounds
// that judge a scroll without pricing each row. Held before each flush of
// random walks, with rows moved, opened blank and drawn on.
TEST_P(Renderer, ARowsCostLiesBetweenItsBounds) {
    namespace rd = con::render_detail;
    const mode_case m = GetParam();
    ASSERT_TRUE(con::render_describe(m.term, 1));
    const int rows = 25;
    for (const walk_width& w : WALK_WIDTHS)
        for (unsigned seed = 1; seed <= 10; ++seed) {
            ASSERT_TRUE(con::render_setup(m.utf8, m.colour, m.known));
            con::render_picture(rows, w.cols);
            con::render_terminal(rows, w.term_cols);
            std::vector<uint8_t> picture(rows * w.cols * 2);
            for (int i = 0; i < rows * w.cols; ++i) picture[2 * i] = ' ', picture[2 * i + 1] = 7;
            std::vector<uint8_t> put = picture;
            std::mt19937 random(seed);
            for (int step = 0; step < 100; ++step) {
                std::string early;
                random_step(random, seed, step, rows, w.cols, picture, put, &early);
                rd::forget_row_costs();  // as a flush begins
                for (int r = 0; r < rows; ++r) {
                    int cost = rd::row_cost(r, r, w.cols, rd::DEFAULT_LOOK);
                    ASSERT_LE(rd::row_cost_at_least(r, w.cols), cost) << walk_name(m, w, seed) << ", step " << step
                                                                       << ", row " << r;
                    ASSERT_LE(cost, rd::row_cost_at_most(r, w.cols)) << walk_name(m, w, seed) << ", step " << step
                                                                     << ", row " << r;
                }
                size_t n;
                (void)con::render_flush(&n);
            }
        }
}

// Whatever a try puts, moves and flushes, once undone the renderer sends
// what it would have sent without it, byte for byte: where the program
// then does something else, and where it does just what the try did.
TEST_P(Renderer, ATryLeavesNoTrace) {
    const mode_case m = GetParam();
    ASSERT_TRUE(con::render_describe(m.term, 1));
    for (const walk_width& w : WALK_WIDTHS)
        for (unsigned seed = 1; seed <= 12; ++seed) {
            // Each after a walk: the first flush after another resets more.
            std::string plain, tried;
            EXPECT_EQ(walk(m, 25, w.cols, w.term_cols, seed), "");
            EXPECT_EQ(walk(m, 25, w.cols, w.term_cols, seed, false, &plain), "");
            uint64_t replayed = con::render_detail::replayed_flushes;
            EXPECT_EQ(walk(m, 25, w.cols, w.term_cols, seed, true, &tried), "");
            EXPECT_GT(con::render_detail::replayed_flushes, replayed) << walk_name(m, w, seed);
            size_t at = static_cast<size_t>(
                std::mismatch(plain.begin(), plain.end(), tried.begin(), tried.end()).first - plain.begin());
            size_t from = at > 40 ? at - 40 : 0;
            EXPECT_TRUE(plain == tried) << walk_name(m, w, seed) << ", from byte " << at << ": "
                                        << ::testing::PrintToString(plain.substr(from, 80)) << " against "
                                        << ::testing::PrintToString(tried.substr(from, 80));
        }
}

// Rows of text on a terminal of type term, put whole and flushed, the
// bytes fed to a test emulator as well.
struct text_screen {
    int rows, cols;
    emulator e;
    std::string sent;  // every flush's bytes
    text_screen(int rows_, int cols_, const std::string& term = "xterm-256color")
        : rows(rows_), cols(cols_), e(rows_, cols_, true) {
        static std::string described;  // a description loaded stays loaded: once a type
        if (described != term) {
            EXPECT_TRUE(con::render_describe(term.c_str(), 1));
            described = term;
        }
        EXPECT_TRUE(con::render_setup(true, true, {}));
        con::render_picture(rows, cols);
        con::render_terminal(rows, cols);
    }
    // A row of text in the viewer's colours, put and not yet flushed.
    void put_line(int row, const std::string& line) {
        std::vector<uint8_t> cells(cols * 2);
        for (int c = 0; c < cols; ++c) {
            cells[2 * c] = c < static_cast<int>(line.size()) ? static_cast<uint8_t>(line[c]) : ' ';
            cells[2 * c + 1] = 0x30;
        }
        con::render_put(row, 0, cells.data(), cols);
    }
    std::string put(const std::vector<std::string>& lines) {
        for (int r = 0; r < rows; ++r) put_line(r, lines[r]);
        return flush_into(&e, &sent);
    }
    // The first cell where the emulator does not show lines, or "".
    std::string fault(const std::vector<std::string>& lines) const {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                uint32_t want = c < static_cast<int>(lines[r].size()) ? static_cast<uint8_t>(lines[r][c]) : ' ';
                uint32_t got = e.cell(r, c).chars[0] == 0 ? ' ' : e.cell(r, c).chars[0];
                if (got != want) return "row " + std::to_string(r) + ", column " + std::to_string(c);
            }
        return "";
    }
};

// Rows of random letters, unlike each other: one written in place costs
// most of its length.
std::vector<std::string> unlike_rows(int rows, unsigned seed) {
    std::vector<std::string> text(rows);
    std::mt19937 letters(seed);
    for (auto& line : text)
        for (int c = 0; c < 60; ++c) line += static_cast<char>('a' + letters() % 26);
    return text;
}

std::vector<std::string> numbered_rows(int rows) {
    std::vector<std::string> text(rows);
    for (int r = 0; r < rows; ++r) text[r] = "row " + std::to_string(r) + " of a picture that is long enough to scroll";
    return text;
}

// Below the scrolling region a line feed moves the cursor in some
// emulators and scrolls the region in others: the renderer moves there by
// addressing the cursor.
TEST(RendererMoves, NoLineFeedBelowTheScrollingRegion) {
    text_screen screen(25, 80);
    std::vector<std::string> text = numbered_rows(25);
    screen.put(text);
    // Rows 3 to 22 move up one: a scroll, and the region stays set.
    std::vector<std::string> moved = text;
    for (int r = 3; r < 22; ++r) moved[r] = text[r + 1];
    moved[22] = "a new line";
    ASSERT_NE(screen.put(moved).find("\033[4;23r"), std::string::npos) << "the rows were scrolled";
    // Then a cell on each of the two rows below the region.
    moved[23][5] = '*';
    moved[24][5] = '*';
    std::string bytes = screen.put(moved);
    EXPECT_EQ(bytes.find('\n'), std::string::npos) << ::testing::PrintToString(bytes);
}

// A text that ends above the bottom of its window scrolls a band that
// shrinks a row with each step, but the blank rows below it move onto
// themselves: the region set for the first step serves every later one.
TEST(RendererMoves, AScrollKeepsTheRegionItHasWhereTheRowsBelowAreBlank) {
    const int rows = 25, top = 3, bottom = 22, lines = 14;
    text_screen screen(rows, 80);
    auto step = [&](int scrolled) {
        std::vector<std::string> text(rows);
        for (int r = top; r <= bottom && r - top + scrolled < lines; ++r)
            text[r] = "line " + std::to_string(r - top + scrolled) + " of a text shorter than its window";
        std::string bytes = screen.put(text);
        EXPECT_EQ(screen.fault(text), "") << "step " << scrolled;
        return bytes;
    };
    step(0);
    ASSERT_NE(step(1).find("\033[4;17r"), std::string::npos) << "the first step scrolls its band";
    // Until two lines are left: a band of two rows is written, not scrolled.
    for (int scrolled = 2; scrolled < lines - 1; ++scrolled) {
        std::string bytes = step(scrolled);
        EXPECT_EQ(bytes.find('r'), std::string::npos) << "step " << scrolled << ": " << ::testing::PrintToString(bytes);
        EXPECT_LE(bytes.size(), 3u) << "step " << scrolled << ": " << ::testing::PrintToString(bytes);
    }
}

// A cursor moved up inside the scrolling region stops at its top margin:
// a move to a row above the region goes some other way.
TEST(RendererMoves, AMoveUpOutOfTheRegionReachesItsRow) {
    const int rows = 25;
    text_screen screen(rows, 80);
    std::vector<std::string> text = numbered_rows(rows);
    screen.put(text);
    std::vector<std::string> moved = text;
    for (int r = 3; r < 22; ++r) moved[r] = text[r + 1];
    moved[22] = "a new line";
    ASSERT_NE(screen.put(moved).find("\033[4;23r"), std::string::npos) << "the rows were scrolled";
    moved[4][2] = '*';  // the cursor stays on the region's second row
    screen.put(moved);
    moved[2][2] = '*';  // two rows up, one above the region
    screen.put(moved);
    EXPECT_EQ(screen.fault(moved), "");
    // The test emulator does not stop a move up at the margin; tmux does.
    std::vector<std::string> shown = tmux_session::rows_shown(rows, 80, screen.sent);
    ASSERT_GE(shown.size(), static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) EXPECT_EQ(shown[r], moved[r]) << "row " << r << " in tmux";
}

// With the cursor waiting at the end of the region's bottom row, the next
// character there wraps and scrolls the region: a scroll by one needs no
// line feed where the new bottom row is what the flush writes first. Only
// where the line it opens is taken to come in the default colours, as tmux
// opens it: here a terminal that cannot erase in colour.
TEST(RendererMoves, AScrollByOneComesFromTheWrapOfTheNextCharacter) {
    const int rows = 25, cols = 80;
    text_screen screen(rows, cols, "screen-256color");
    std::vector<std::string> text = numbered_rows(rows);
    text[22] = std::string(cols, '=');  // written to the last column, the cursor left waiting there
    screen.put(text);
    std::vector<std::string> moved = text;
    for (int r = 3; r < 22; ++r) moved[r] = text[r + 1];
    moved[21] = text[22];
    moved[22] = "a new line";
    moved[22].resize(cols, '-');
    screen.put(moved);  // the scroll sets its region
    for (int r = 3; r < 22; ++r) moved[r] = moved[r + 1];
    moved[22] = "another new line";
    moved[22].resize(cols, '+');
    std::string bytes = screen.put(moved);
    EXPECT_EQ(bytes.find('\n'), std::string::npos) << ::testing::PrintToString(bytes);
    EXPECT_EQ(screen.fault(moved), "");
    std::vector<std::string> shown = tmux_session::rows_shown(rows, cols, screen.sent);
    ASSERT_GE(shown.size(), static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) EXPECT_EQ(shown[r], moved[r]) << "row " << r << " in tmux";
}

// A second move after one whose scroll went out at the move (two scrolls
// before one flush) is scrolled by the flush, not written row by row.
TEST(RendererMoves, AMoveAfterOneSentAtTheMoveIsScrolledByTheFlush) {
    const int rows = 25, cols = 80, top = 3, bottom = 22;
    text_screen screen(rows, cols);
    std::vector<std::string> text = unlike_rows(rows, 7);
    screen.put(text);
    con::render_move(top + 1, bottom, 0, cols - 1, top, 0);
    std::string early = flush_move();
    screen.e.feed(early.data(), early.size());
    screen.sent.append(early);
    ASSERT_NE(early.find('\n'), std::string::npos) << "the first move's scroll went out";
    screen.put_line(bottom, "the first line that comes in");
    con::render_move(top + 1, bottom, 0, cols - 1, top, 0);
    screen.put_line(bottom, "the second line that comes in");
    std::string bytes = flush_into(&screen.e, &screen.sent);
    std::vector<std::string> want = text;
    for (int r = top; r < bottom - 1; ++r) want[r] = text[r + 2];
    want[bottom - 1] = "the first line that comes in";
    want[bottom] = "the second line that comes in";
    EXPECT_EQ(screen.fault(want), "");
    EXPECT_NE(bytes.find('\n'), std::string::npos) << ::testing::PrintToString(bytes);
    EXPECT_LT(bytes.size(), 200u) << ::testing::PrintToString(bytes);
}

// Two moves of different shifts before one flush: the scroll is the one
// most rows wait for, though it moves them further than a search tries,
// and the rows the other move shifted are written in place.
TEST(RendererMoves, OfTwoMovesTheShiftMostRowsWaitForIsScrolled) {
    const int rows = 25, cols = 80;
    text_screen screen(rows, cols);
    std::vector<std::string> text = unlike_rows(rows, 11);
    screen.put(text);
    con::render_move(8, 22, 0, cols - 1, 2, 0);   // fifteen rows up by six
    con::render_move(17, 18, 0, cols - 1, 18, 0);  // two rows down by one
    std::vector<std::string> want = text;
    for (int r = 2; r <= 16; ++r) want[r] = text[r + 6];
    want[18] = text[17];
    want[19] = text[18];
    for (int r : {17, 20, 21, 22}) {
        want[r] = "a line drawn at row " + std::to_string(r);
        screen.put_line(r, want[r]);
    }
    std::string bytes = flush_into(&screen.e, &screen.sent);
    EXPECT_EQ(screen.fault(want), "");
    // A scroll by six is six line feeds in a row; written in place, the
    // fifteen rows alone would take some 900 bytes.
    EXPECT_NE(bytes.find(std::string(6, '\n')), std::string::npos) << ::testing::PrintToString(bytes);
    EXPECT_EQ(bytes.find(std::string(7, '\n')), std::string::npos) << ::testing::PrintToString(bytes);
    EXPECT_LT(bytes.size(), 400u) << ::testing::PrintToString(bytes);
}

// The program's move of rows that show alike where they land, but for a
// cell at each end of the band, brings nothing worth a scroll: the line it
// would open is costly to write, and the few changes are sent in place (a
// terminal that cannot erase in colour, where the opened line is priced
// cell by cell).
TEST(RendererMoves, AMoveOfRowsAlikeWhereTheyLandIsSentInPlace) {
    const int rows = 25, cols = 80, top = 2, bottom = 20;
    text_screen screen(rows, cols, "screen-256color");
    const uint8_t line_cell[2] = {0xC4, 0x30}, plus_cell[2] = {'+', 0x30};  // a line: three bytes in UTF-8
    auto put_line = [&](int row, int plus_at) {
        for (int c = 0; c < cols; ++c) con::render_put(row, c, c == plus_at ? plus_cell : line_cell, 1);
    };
    screen.put(std::vector<std::string>(rows));
    put_line(top, 40);
    for (int r = top + 1; r <= bottom; ++r) put_line(r, -1);
    size_t n;
    const char* first = con::render_flush(&n);
    screen.e.feed(first, n);
    con::render_move(top + 1, bottom, 0, cols - 1, top, 0);
    put_line(bottom, 10);
    const char* sent = con::render_flush(&n);
    std::string bytes(sent, n);
    screen.e.feed(sent, n);
    EXPECT_LE(bytes.size(), 30u) << ::testing::PrintToString(bytes);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            uint32_t want = r < top || r > bottom ? ' ' : r == bottom && c == 10 ? '+' : 0x2500;
            uint32_t got = screen.e.cell(r, c).chars[0] == 0 ? ' ' : screen.e.cell(r, c).chars[0];
            ASSERT_EQ(got, want) << "row " << r << ", column " << c;
        }
}

// On a terminal wider than the picture, a scroll by one keeps the cursor's
// column, just right of the frame's edge drawn last: the new row's edge is
// a backspace away and goes first, and the blanks before it end the row's
// changes, erased with no move over them. In the emulator and in tmux the
// rows come out right.
TEST(RendererMoves, AfterAScrollTheCellsJustLeftOfTheCursorGoFirst) {
    const int rows = 10, cols = 40, term_cols = 50;
    framed_screen screen("xterm-256color", true, 0x30, rows, cols, term_cols);
    std::vector<std::string>& text = screen.text;
    auto put_row = [&](int r, const std::string& line) { screen.put_row(r, line); };
    auto flush = [&] { return screen.flush(); };
    for (int r = 0; r < rows; ++r) put_row(r, "line " + std::to_string(r));
    flush();
    std::string last;
    for (int step = 1; step <= 4; ++step) {
        con::render_move(2, rows - 2, 0, cols - 1, 1, 0);
        for (int r = 1; r < rows - 2; ++r) text[r] = text[r + 1];
        put_row(rows - 2, "new " + std::to_string(step));
        last = flush();
    }
    EXPECT_NE(last.find('\b'), std::string::npos) << ::testing::PrintToString(last);
    EXPECT_EQ(last.find('C'), std::string::npos) << "no move over the blanks: " << ::testing::PrintToString(last);
    // A scroll by two: the second new row's edge is a line feed and a
    // backspace away from the first's.
    con::render_move(3, rows - 2, 0, cols - 1, 1, 0);
    for (int r = 1; r < rows - 3; ++r) text[r] = text[r + 2];
    put_row(rows - 3, "two a");
    put_row(rows - 2, "two b");
    last = flush();
    EXPECT_EQ(std::count(last.begin(), last.end(), 'C'), 1) << ::testing::PrintToString(last);
    EXPECT_NE(last.find("\n\b"), std::string::npos) << ::testing::PrintToString(last);
    std::vector<std::string> shown = tmux_session::rows_shown(rows, term_cols, screen.sent);
    ASSERT_GE(shown.size(), static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        std::string want = text[r] + std::string(term_cols - cols, ' ');
        EXPECT_EQ(row_text(screen.e, r, term_cols), want) << "row " << r;
        EXPECT_EQ(shown[r], want.substr(0, want.find_last_not_of(' ') + 1)) << "row " << r << " in tmux";
    }
}

// Waiting to wrap after a row's last cell (its edge, sent again after an
// erase to the line's end), the cursor puts the next character at the
// start of the next row: that row's edge and margin go out again in place
// of a carriage return, a line feed and a move, in UTF-8 and in the
// line-drawing set alike. The emulator and tmux show every row right.
TEST(RendererMoves, FromTheWaitAtARowsEndTheNextRowStartsWithItsEdge) {
    const int rows = 10, cols = 40;
    const uint8_t edge = 0xB3;  // │
    ASSERT_TRUE(con::render_describe("vt100", 1));
    for (bool utf8 : {true, false}) {
        ASSERT_TRUE(con::render_setup(utf8, false, {}));
        con::render_picture(rows, cols);
        con::render_terminal(rows, cols);
        emulator e(rows, cols, utf8);
        std::string sent;
        feed_set_up(&e, &sent);
        std::vector<std::string> text(rows);
        auto put_row = [&](int r, const std::string& line) {
            text[r] = line;
            for (int c = 0; c < cols; ++c) {
                int i = c - 2;
                uint8_t ch = c == 0 || c == cols - 1 ? edge : i >= 0 && i < static_cast<int>(line.size()) ? line[i] : ' ';
                const uint8_t cell[2] = {ch, 0x07};
                con::render_put(r, c, cell, 1);
            }
        };
        auto flush = [&] { return flush_into(&e, &sent); };
        for (int r = 0; r < rows; ++r) put_row(r, "a line of text long enough, number " + std::to_string(r));
        flush();
        for (int r = 0; r < rows; ++r) put_row(r, "short " + std::to_string(r));
        std::string bytes = flush();
        EXPECT_EQ(bytes.find('\n'), std::string::npos) << (utf8 ? "UTF-8: " : "line drawing: ") << ::testing::PrintToString(bytes);
        std::vector<std::string> shown = tmux_session::rows_shown(rows, cols, sent);
        ASSERT_GE(shown.size(), static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            std::string want = "\u2502 " + text[r] + std::string(cols - 3 - text[r].size(), ' ') + "\u2502";
            EXPECT_EQ(row_text(e, r, cols), want) << "row " << r << (utf8 ? ", UTF-8" : ", line drawing");
            EXPECT_EQ(shown[r], want) << "row " << r << " in tmux" << (utf8 ? ", UTF-8" : ", line drawing");
        }
    }
}

// Rows that moved up a row with a word changed in each: none is where it
// was, and none matches a row shown, but each is near the row below it. A
// scroll brings them near, and only the changed words go out (about half
// the bytes of sending each row's changes in place).
TEST(RendererMoves, AScrollIsTakenWhereItBringsRowsNearThoughNoneMatches) {
    const int rows = 12, cols = 50;
    framed_screen screen("xterm-256color", true, 0x30, rows, cols, cols);
    auto line = [](int n, const char* word) {
        return " line " + std::to_string(n) + " of a text, " + word + " and more words " + std::string(n % 5, '.');
    };
    for (int r = 0; r < rows; ++r) screen.put_row(r, line(r, "old"));
    screen.flush();
    for (int r = 0; r + 1 < rows; ++r) screen.put_row(r, line(r + 1, "new"));
    screen.put_row(rows - 1, line(rows, "new"));
    std::string bytes = screen.flush();
    EXPECT_TRUE(sets_region(bytes)) << ::testing::PrintToString(bytes);
    std::vector<std::string> shown = tmux_session::rows_shown(rows, cols, screen.sent);
    ASSERT_GE(shown.size(), static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        EXPECT_EQ(row_text(screen.e, r, cols), screen.text[r]) << "row " << r;
        EXPECT_EQ(shown[r], screen.text[r]) << "row " << r << " in tmux";
    }
}

// Rows of blanks in stripes of two colours, moved up a row: nothing but
// spaces on the terminal, yet not the blank line a scroll opens. A scroll
// brings them right; the rows are not sent one by one.
TEST(RendererMoves, StripesOfBlankRowsMovedUpARowGoAsAScroll) {
    const int rows = 12, cols = 50;
    emulator e(rows, cols, true);
    std::string sent;
    ASSERT_TRUE(con::render_describe("xterm-256color", 1));
    ASSERT_TRUE(con::render_setup(true, true, {}));
    con::render_picture(rows, cols);
    con::render_terminal(rows, cols);
    feed_set_up(&e, &sent);
    const uint8_t stripes[3] = {0x17, 0x17, 0x47};  // blue, blue, red
    auto put_stripes = [&](int from) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const uint8_t cell[2] = {' ', stripes[(r + from) % 3]};
                con::render_put(r, c, cell, 1);
            }
    };
    put_stripes(0);
    flush_into(&e, &sent);
    put_stripes(1);
    std::string bytes = flush_into(&e, &sent);
    EXPECT_TRUE(sets_region(bytes)) << ::testing::PrintToString(bytes);
    mode_case colour{"colour", true, true, "xterm-256color"};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            ASSERT_EQ(cell_fault(e, r, c, ' ', stripes[(r + 1) % 3], colour), "") << "row " << r << " column " << c;
}

// On a terminal that cannot erase a few cells, a row of a frame emptied of
// its text is erased from the text's last cell to the line's start, and
// only the frame's left edge is sent again: an erase to the line's end would
// take the right edge too. Here on a terminal wider than the picture, where
// nothing waits to wrap. The emulator and tmux show every row right.
TEST(RendererMoves, ARowEmptiedInsideAFrameIsErasedToItsStart) {
    const int rows = 8, cols = 40, term_cols = 50;
    framed_screen screen("vt100", false, 0x07, rows, cols, term_cols);
    for (int r = 0; r < rows; ++r) screen.put_row(r, " a line of text, number " + std::to_string(r));
    screen.flush();
    for (int r = 1; r < rows; r += 2) screen.put_row(r, "");
    std::string bytes = screen.flush();
    EXPECT_EQ(bytes.find("\033[K"), std::string::npos) << ::testing::PrintToString(bytes);
    size_t erases = 0;
    for (size_t at = bytes.find("\033[1K"); at != std::string::npos; at = bytes.find("\033[1K", at + 1)) ++erases;
    EXPECT_EQ(erases, static_cast<size_t>(rows / 2)) << ::testing::PrintToString(bytes);
    std::vector<std::string> shown = tmux_session::rows_shown(rows, term_cols, screen.sent);
    ASSERT_GE(shown.size(), static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        EXPECT_EQ(row_text(screen.e, r, term_cols), screen.text[r] + std::string(term_cols - cols, ' ')) << "row " << r;
        EXPECT_EQ(shown[r], screen.text[r]) << "row " << r << " in tmux";
    }
}

// Bold that ends, the colours kept: where the description knows faint as
// SGR 2 it knows SGR 22, which ends the intensity alone; elsewhere a reset
// and the colours again. The emulator shows the second cell not bold. One
// terminal type a process: a description loaded stays loaded.
struct intensity_case {
    const char* term;
    bool intensity_off;
};
void PrintTo(const intensity_case& c, std::ostream* os) { *os << c.term; }
class RendererLooks : public ::testing::TestWithParam<intensity_case> {};

TEST_P(RendererLooks, BoldEndsWithoutAResetWhereTheTerminalKnowsTheIntensities) {
    const intensity_case t = GetParam();
    ASSERT_TRUE(con::render_describe(t.term, 1));
    ASSERT_TRUE(con::render_setup(true, true, {}));
    con::render_picture(2, 10);
    con::render_terminal(2, 10);
    emulator e(2, 10, true);
    const uint8_t cells[4] = {'A', 0x1E, 'b', 0x16};  // bold yellow on blue, then brown on blue
    con::render_put(0, 0, cells, 2);
    size_t n;
    const char* sent = con::render_flush(&n);
    std::string bytes(sent, n);
    e.feed(sent, n);
    std::string between = bytes.substr(bytes.find('A') + 1, bytes.find('b') - bytes.find('A') - 1);
    EXPECT_EQ(between.find("\033[22"), t.intensity_off ? 0u : std::string::npos) << ::testing::PrintToString(between);
    EXPECT_EQ(between.find("\033[0;"), t.intensity_off ? std::string::npos : 0u) << ::testing::PrintToString(between);
    EXPECT_NE(e.cell(0, 0).attrs.bold, 0u);
    EXPECT_EQ(e.cell(0, 1).attrs.bold, 0u);
    EXPECT_EQ(e.cell(0, 1).chars[0], static_cast<uint32_t>('b'));
}

INSTANTIATE_TEST_SUITE_P(Types, RendererLooks,
                         ::testing::Values(intensity_case{"linux", true}, intensity_case{"xterm", true},
                                           intensity_case{"vt100", false}),
                         [](const auto& test) { return std::string(test.param.term); });

// A region reset goes out for the height the renderer knows; one sent just
// before a new size may have left a part region behind. The repaint for the
// new size resets the region for it, whatever was sent last.
TEST(RendererMoves, ANewSizeResetsTheScrollingRegionForIt) {
    ASSERT_TRUE(con::render_describe("xterm-256color", 1));
    ASSERT_TRUE(con::render_setup(true, true, {}));
    auto repaint = [](int rows, int cols) {
        con::render_picture(rows, cols);
        con::render_terminal(rows, cols);
        size_t n;
        const char* bytes = con::render_flush(&n);
        return std::string(bytes, n);
    };
    repaint(25, 80);
    EXPECT_NE(repaint(30, 80).find("\033[1;30r"), std::string::npos) << "the new size's region";
}

// The scroll of a move sent at once, before the row it leaves is drawn,
// and the rest after: the same bytes as one flush of both, and the scroll
// itself in the first part. Where the lines a scroll opens come blank in
// the default colours (no erase in colour, a terminal wider than the
// picture) and the region already set spans more than the band, whether
// it may stay depends on what is drawn there, and nothing goes out early.
struct early_case {
    const char* name;
    const char* term;
    int cols, term_cols, k;
    bool inside_region;  // the band a row short of the region a scroll before set
    bool early;
};

void PrintTo(const early_case& c, std::ostream* os) { *os << c.name; }

class RendererEarlyScroll : public ::testing::TestWithParam<early_case> {};

TEST_P(RendererEarlyScroll, AMoveSendsItsScrollBeforeTheRowItLeavesIsDrawn) {
    const early_case t = GetParam();
    const int rows = 25, top = 3, bottom = 22;
    const uint8_t attr = 0x1E;
    // Once: each description loaded stays loaded for the process.
    ASSERT_TRUE(con::render_describe(t.term, 1));
    auto framed = [&](const std::string& line) {
        std::string cut = line.substr(0, static_cast<size_t>(t.cols - 2));
        return "|" + cut + std::string(static_cast<size_t>(t.cols - 2) - cut.size(), ' ') + "|";
    };
    auto put_row = [&](int r, const std::string& line) {
        std::string cells = framed(line);
        for (int c = 0; c < t.cols; ++c) {
            const uint8_t cell[2] = {static_cast<uint8_t>(cells[c]), attr};
            con::render_put(r, c, cell, 1);
        }
    };
    // Twice the same: once with the scroll sent at the move, once not.
    std::string parts[3];
    std::vector<std::string> shown;
    for (int early = 0; early < 2; ++early) {
        emulator e(rows, t.term_cols, true);
        std::string sent;
        ASSERT_TRUE(con::render_setup(true, true, {}));
        con::render_picture(rows, t.cols);
        con::render_terminal(rows, t.term_cols);
        feed_set_up(&e, &sent);
        shown = numbered_rows(rows);
        for (int r = 0; r < rows; ++r) put_row(r, shown[r]);
        flush_into(&e, &sent);
        // The rows top to band_bottom move by k; the line that comes in is drawn after.
        auto scroll = [&](int band_bottom, const std::string& line, bool at_move) {
            int opened = t.k > 0 ? band_bottom : top;
            int from_top = t.k > 0 ? top + 1 : top, from_bottom = t.k > 0 ? band_bottom : band_bottom - 1;
            con::render_move(from_top, from_bottom, 0, t.cols - 1, from_top - t.k, 0);
            std::vector<std::string> before = shown;
            for (int r = top; r <= band_bottom; ++r)
                if (r != opened) shown[r] = before[r + t.k];
            shown[opened] = line;
            if (at_move) {
                parts[1] = flush_move();
                e.feed(parts[1].data(), parts[1].size());
            }
            put_row(opened, line);
        };
        if (t.inside_region) {
            scroll(bottom, "a line before", false);
            flush_into(&e, &sent);
        }
        scroll(t.inside_region ? bottom - 1 : bottom, "the line that comes in", early == 1);
        parts[early ? 2 : 0] = flush_into(&e, &sent);
        for (int r = 0; r < rows; ++r)
            EXPECT_EQ(row_text(e, r, t.cols), framed(shown[r])) << "row " << r << (early ? ", scroll sent at the move" : "");
    }
    if (t.early) {
        EXPECT_NE(parts[1].find(t.k > 0 ? "\n" : "\033M"), std::string::npos) << ::testing::PrintToString(parts[1]);
        EXPECT_EQ(parts[1].find("line that comes"), std::string::npos) << ::testing::PrintToString(parts[1]);
    } else {
        EXPECT_EQ(parts[1], "");
    }
    EXPECT_EQ(parts[1] + parts[2], parts[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, RendererEarlyScroll,
    ::testing::Values(early_case{"xterm_down", "xterm-256color", 80, 80, 1, false, true},
                      early_case{"xterm_up", "xterm-256color", 80, 80, -1, false, true},
                      early_case{"linux_40_up", "linux", 40, 40, -1, false, true},
                      // no erase in colour: the opened line is priced by its cells
                      early_case{"screen_down", "screen-256color", 80, 80, 1, false, true},
                      early_case{"screen_up", "screen-256color", 80, 80, -1, false, true},
                      // wider than the picture: lines open in the default colours
                      early_case{"xterm_127_on_132", "xterm-256color", 127, 132, 1, false, true},
                      early_case{"vt100_down", "vt100", 80, 80, 1, false, true},
                      // a region already set, wider than the band: where blanks
                      // cost a byte each, the lines still to be drawn decide
                      early_case{"screen_down_in_region", "screen-256color", 80, 80, 1, true, false},
                      early_case{"screen_up_in_region", "screen-256color", 80, 80, -1, true, false},
                      early_case{"xterm_127_on_132_in_region", "xterm-256color", 127, 132, 1, true, true},
                      early_case{"xterm_127_on_132_up_in_region", "xterm-256color", 127, 132, -1, true, true},
                      early_case{"xterm_down_in_region", "xterm-256color", 80, 80, 1, true, true}),
    [](const auto& test) { return std::string(test.param.name); });

// The terminal console on a pipe, its bytes fed to the emulator: the
// screen services and the answer told ahead of a key as the program uses
// them, a key read given by hand.
struct console_on_pipe {
    static constexpr int ROWS = 25, COLS = 80, KEY_DOWN = 256 + 80, KEY_UP = 256 + 72, TOP = 3, BOTTOM = 22;
    static constexpr const char* LINE_IN = "the line that comes in";
    int pipe_fds[2];
    emulator e{ROWS, COLS, true};
    std::vector<std::string> shown = numbered_rows(ROWS);
    explicit console_on_pipe(const char* term) {
        using con::terminal_detail::term_state;
        EXPECT_EQ(pipe(pipe_fds), 0);
        fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
        fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
        static std::string described;  // a description loaded again would leak the one before
        if (described != term) {
            EXPECT_TRUE(con::render_describe(term, 1));
            described = term;
        }
        EXPECT_TRUE(con::render_setup(true, true, {}));
        con::render_picture(ROWS, COLS);
        con::render_terminal(ROWS, COLS);
        term_state.fd = pipe_fds[1];
        term_state.rows = ROWS;
        term_state.cols = COLS;
        term_state.dirty = false;
        term_state.queue_count = term_state.ahead_count = 0;
        term_state.sent_ahead_length = term_state.sent_ahead_taken = 0;
        term_state.last_code = con::NO_KEY;
        std::string sent;
        feed_set_up(&e, &sent);
        for (int r = 0; r < ROWS; ++r) put_row(r, shown[r]);
        flush();
    }
    ~console_on_pipe() {
        con::terminal_detail::term_state.fd = -1;
        close(pipe_fds[0]);
        close(pipe_fds[1]);
    }
    static std::string framed(const std::string& line) {
        return "|" + line + std::string(static_cast<size_t>(COLS - 2) - line.size(), ' ') + "|";
    }
    static void put_cells(int r, const std::string& line) {
        std::vector<uint8_t> cells;
        for (char ch : framed(line)) cells.insert(cells.end(), {static_cast<uint8_t>(ch), 0x1E});
        con::puttext(1, r + 1, COLS, r + 1, cells.data());
    }
    void put_row(int r, const std::string& line) {
        shown[r] = line;
        put_cells(r, line);
    }
    // What the pipe holds, fed to the emulator.
    std::string take() {
        std::string got;
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
        e.feed(got.data(), got.size());
        return got;
    }
    std::string flush() {
        con::terminal_detail::flush();
        return take();
    }
    // The program's answer to Down or Up as told ahead: for Down, rows
    // TOP + 1 to BOTTOM up by one, for Up, rows TOP to BOTTOM - 1 down by
    // one, and the line that comes in.
    static void draw_answer(int code, void*) {
        if (code == KEY_DOWN) con::movetext(1, TOP + 2, COLS, BOTTOM + 1, 1, TOP + 1);
        else con::movetext(1, TOP + 1, COLS, BOTTOM, 1, TOP + 2);
        put_cells(code == KEY_DOWN ? BOTTOM : TOP, LINE_IN);
    }
    // The same, and a status row below it.
    static void draw_answer_and_status(int code, void* context) {
        draw_answer(code, context);
        put_cells(ROWS - 1, "a status drawn ahead");
    }
    static void tell_down() { con::expect_key(KEY_DOWN, false, draw_answer, nullptr); }
    static void tell_up() { con::expect_key(KEY_UP, false, draw_answer, nullptr); }
    // The wait for a key, with what it read: the codes the queue then holds
    // (an extended key is 0, then its scan code).
    static void read_keys(const std::vector<uint8_t>& codes) {
        using namespace con::terminal_detail;
        make_answers_ahead();
        term_state.queue_head = 0;
        for (size_t i = 0; i < codes.size(); ++i) term_state.queue[i] = codes[i];
        term_state.queue_count = static_cast<int>(codes.size());
        send_answer_ahead();
        term_state.queue_count = 0;  // the program takes the keys
        forget_answers_ahead();
    }
    // Down told ahead; the key read (Down, or else Up).
    static void tell_down_and_read_it(bool down = true) {
        tell_down();
        read_keys({0, static_cast<uint8_t>((down ? KEY_DOWN : KEY_UP) - 256)});
    }
    void move_up(int top, int bottom, int by) {
        con::movetext(1, top + 1 + by, COLS, bottom + 1, 1, top + 1);
        std::vector<std::string> before = shown;
        for (int r = top; r <= bottom - by; ++r) shown[r] = before[r + by];
    }
    void move_down(int top, int bottom, int by) {
        con::movetext(1, top + 1, COLS, bottom + 1 - by, 1, top + 1 + by);
        std::vector<std::string> before = shown;
        for (int r = top + by; r <= bottom; ++r) shown[r] = before[r - by];
    }
    // The program's answer to Down or Up, drawn and sent; its bytes.
    std::string answer(bool down) {
        if (down) move_up(TOP, BOTTOM, 1);
        else move_down(TOP, BOTTOM, 1);
        std::string sent = take();
        put_row(down ? BOTTOM : TOP, LINE_IN);
        return sent + flush();
    }
    std::string fault() const {
        for (int r = 0; r < ROWS; ++r)
            if (row_text(e, r, COLS) != framed(shown[r])) return "row " + std::to_string(r) + ": " + row_text(e, r, COLS);
        return "";
    }
};

// The answer sent as soon as the key is read goes out once, whole: the
// program's own drawing then sends nothing more, and the bytes are the
// ones it sends without the answer told ahead.
class RendererAhead : public ::testing::TestWithParam<const char*> {};

TEST_P(RendererAhead, TheAnswerSentAtTheKeysReadGoesOutOnce) {
    for (bool down : {true, false}) {
        SCOPED_TRACE(down ? "Down" : "Up");
        std::string answer[2], ahead;
        for (int told = 0; told < 2; ++told) {
            console_on_pipe c(GetParam());
            if (told == 1) {
                down ? c.tell_down() : c.tell_up();
                c.read_keys({0, static_cast<uint8_t>((down ? c.KEY_DOWN : c.KEY_UP) - 256)});
                ahead = c.take();
            }
            uint64_t replayed = con::render_detail::replayed_flushes;
            answer[told] = c.answer(down);
            EXPECT_EQ(c.fault(), "");
            // Told, the program's flush is the try's, not worked out again.
            EXPECT_EQ(con::render_detail::replayed_flushes - replayed, static_cast<uint64_t>(told));
        }
        EXPECT_EQ(ahead, answer[0]);
        EXPECT_EQ(answer[1], "") << "sent again after the read";
    }
}

// An answer made ahead for a key that did not come leaves the renderer as
// it was: what follows goes out as it would have without it.
TEST_P(RendererAhead, AnAnswerMadeAheadForAnotherKeyChangesNothing) {
    std::string answer[2];
    for (int told = 0; told < 2; ++told) {
        console_on_pipe c(GetParam());
        if (told == 1) c.tell_down_and_read_it(false);
        for (int r = c.TOP + 1; r <= c.BOTTOM; r += 2) c.put_row(r, "");
        c.put_row(c.TOP + 2, "a row drawn anew");
        answer[told] = c.take() + c.flush();
        EXPECT_EQ(c.fault(), "");
    }
    EXPECT_EQ(answer[1], answer[0]);
}

// Where the program draws other than it told, what went out ahead is not
// what the terminal was meant to get: the terminal still ends up showing
// the picture. Where the program only draws more, only the rest follows.
TEST_P(RendererAhead, WhereTheProgramDrawsOtherwiseThePictureStillComesOut) {
    struct otherwise {
        const char* name;
        void (*act)(console_on_pipe* c);
        bool only_the_rest;
    };
    const otherwise cases[] = {
        {"another move", [](console_on_pipe* c) { c->move_up(c->TOP, c->BOTTOM, 2); }, false},
        {"a move of other rows", [](console_on_pipe* c) { c->move_up(c->TOP + 4, c->BOTTOM - 2, 1); }, false},
        {"a row drawn first", [](console_on_pipe* c) {
             c->put_row(0, "a title drawn before the move");
             c->move_up(c->TOP, c->BOTTOM, 1);
             c->put_row(c->BOTTOM, c->LINE_IN);
         }, false},
        {"another line comes in", [](console_on_pipe* c) {
             c->move_up(c->TOP, c->BOTTOM, 1);
             c->put_row(c->BOTTOM, "another line");
         }, false},
        {"the move without its line", [](console_on_pipe* c) { c->move_up(c->TOP, c->BOTTOM, 1); }, false},
        {"nothing", [](console_on_pipe*) {}, false},
        {"the answer and a row below it", [](console_on_pipe* c) {
             c->move_up(c->TOP, c->BOTTOM, 1);
             c->put_row(c->BOTTOM, c->LINE_IN);
             c->put_row(c->ROWS - 1, "a status drawn after");
         }, true},
    };
    for (const otherwise& o : cases) {
        SCOPED_TRACE(o.name);
        console_on_pipe c(GetParam());
        c.tell_down_and_read_it();
        EXPECT_NE(c.take(), "");
        o.act(&c);
        std::string rest = c.take() + c.flush();
        EXPECT_EQ(c.fault(), "");
        // The whole picture, or only the row below.
        EXPECT_EQ(rest.size() < 200, o.only_the_rest) << rest.size() << " bytes after the read";
    }
}

// Where the program sends less than went out ahead, the terminal shows more
// than the picture: the whole picture follows at once.
TEST_P(RendererAhead, WhereTheProgramDrawsLessThePictureStillComesOut) {
    console_on_pipe c(GetParam());
    con::expect_key(c.KEY_DOWN, false, c.draw_answer_and_status, nullptr);
    c.read_keys({0, static_cast<uint8_t>(c.KEY_DOWN - 256)});
    EXPECT_NE(c.take().find("a status drawn ahead"), std::string::npos);
    c.answer(true);
    EXPECT_EQ(c.fault(), "");
}

// Nothing goes out at the read where the key's answer may not be the first
// change, or was not made ahead: a key behind it, a change not yet sent,
// or Up after Down (after a step, only the key pressed last has its answer
// made). The program's answer then comes out right all the same.
TEST_P(RendererAhead, NothingGoesOutAheadWhereTheAnswerMayNotComeFirst) {
    using c = console_on_pipe;
    struct quiet {
        const char* name;
        void (*before)(console_on_pipe* c);
        std::vector<uint8_t> keys;
        bool down;
    };
    const uint8_t down = c::KEY_DOWN - 256, up = c::KEY_UP - 256;
    const quiet cases[] = {
        {"another key behind it", [](console_on_pipe*) { c::tell_down(); }, {0, down, 0, down}, true},
        {"a change not yet sent", [](console_on_pipe* p) {
             p->put_row(0, "a title not yet sent");
             c::tell_down();
         }, {0, down}, true},
        {"Up after Down", [](console_on_pipe* p) {
             c::tell_down_and_read_it();
             p->answer(true);
             c::tell_down();
             c::tell_up();
         }, {0, up}, false},
    };
    for (const quiet& q : cases) {
        SCOPED_TRACE(q.name);
        console_on_pipe p(GetParam());
        q.before(&p);
        p.take();
        c::read_keys(q.keys);
        EXPECT_EQ(p.take(), "");
        p.answer(q.down);
        EXPECT_EQ(p.fault(), "");
    }
}

// A whole page told ahead (every row between the edges new, more bytes
// than a few rows take) goes out whole at the read, and the program's own
// drawing of it then sends nothing more.
TEST_P(RendererAhead, APageToldAheadGoesOutWholeAtTheRead) {
    static constexpr int KEY_PGDN = 256 + 81;
    static auto line = [](int r) { return "page two, line " + std::to_string(r) + ": " + std::string(56, 'a' + r); };
    auto draw_page = [](int, void*) {
        for (int r = 1; r < console_on_pipe::ROWS - 1; ++r) console_on_pipe::put_cells(r, line(r));
    };
    std::string answer[2], ahead;
    for (int told = 0; told < 2; ++told) {
        console_on_pipe c(GetParam());
        if (told == 1) {
            con::expect_key(KEY_PGDN, true, draw_page, nullptr);
            c.read_keys({0, static_cast<uint8_t>(KEY_PGDN - 256)});
            ahead = c.take();
        }
        for (int r = 1; r < c.ROWS - 1; ++r) c.put_row(r, line(r));
        answer[told] = c.take() + c.flush();
        EXPECT_EQ(c.fault(), "");
    }
    EXPECT_GT(answer[0].size(), 1500u);
    EXPECT_EQ(ahead, answer[0]);
    EXPECT_EQ(answer[1], "") << "sent again after the read";
}

// Which answers are made while the program waits: every one told after a
// page or a key that was not told, the key's own last (its work is the one
// kept); after a step, only its own, unless it changes nothing (the step
// goes no further): then the others too. Once a key or a signal waits, no
// more: it is taken at once.
TEST(RendererAheadChoice, WhichAnswersAreMadeWhileTheProgramWaits) {
    static int still = con::NO_KEY;  // the key whose answer changes nothing
    static std::vector<int> drawn;
    static int key_pipe[2];
    static int type_at = -1;  // the answer drawn before which a key comes
    auto draw = [](int code, void*) {
        if (type_at > 0 && static_cast<int>(drawn.size()) == type_at) {
            EXPECT_EQ(write(key_pipe[1], "k", 1), 1);
        }
        drawn.push_back(code);
        if (code != still) console_on_pipe::put_cells(console_on_pipe::TOP, "drawn for key " + std::to_string(code));
    };
    constexpr int DOWN = console_on_pipe::KEY_DOWN, UP = console_on_pipe::KEY_UP, HOME = 256 + 71, END = 256 + 79,
                  F1 = 256 + 59;
    struct choice {
        const char* name;
        int read;  // the key read before the wait (below 256: a plain one; NO_KEY: none)
        int typed;  // a key comes while the answer with this index is drawn (-1: none)
        std::vector<int> made;
        int still = con::NO_KEY;
        bool resized = false;  // a new size was recorded before the wait
    };
    const choice cases[] = {
        {"at the start", con::NO_KEY, -1, {HOME, END, F1, UP, DOWN}},
        {"after a key not told", 'x', -1, {HOME, END, F1, UP, DOWN}},
        {"after Down", DOWN, -1, {DOWN}},
        {"after a Down that goes no further", DOWN, -1, {DOWN, HOME, END, F1, UP}, DOWN},
        {"after an End that goes no further", END, -1, {HOME, F1, UP, DOWN, END}, END},
        {"after End", END, -1, {HOME, F1, UP, DOWN, END}},
        {"after F1", F1, -1, {HOME, END, UP, DOWN, F1}},
        {"a key comes while the second is drawn", END, 1, {HOME, F1}},
        {"a key comes while the last is drawn", END, 4, {HOME, F1, UP, DOWN, END}},
        {"a key waits before the first", DOWN, 0, {}},
        {"a new size waits before the first", END, -1, {}, con::NO_KEY, true},
    };
    ASSERT_EQ(pipe(key_pipe), 0);
    fcntl(key_pipe[0], F_SETFL, O_NONBLOCK);
    int saved_key_fd = con::terminal_detail::term_state.key_fd;
    for (const choice& ch : cases) {
        SCOPED_TRACE(ch.name);
        console_on_pipe c("xterm-256color");
        if (ch.read != con::NO_KEY) {
            c.read_keys(ch.read < 256 ? std::vector<uint8_t>{static_cast<uint8_t>(ch.read)}
                                      : std::vector<uint8_t>{0, static_cast<uint8_t>(ch.read - 256)});
        }
        drawn.clear();
        type_at = ch.typed;
        still = ch.still;
        if (ch.typed == 0) {
            EXPECT_EQ(write(key_pipe[1], "k", 1), 1);  // typed before the wait began
        }
        con::terminal_detail::term_state.key_fd = key_pipe[0];
        con::signal_state.resized = ch.resized;
        for (int key : {HOME, END, F1}) con::expect_key(key, true, draw, nullptr);
        for (int key : {UP, DOWN}) con::expect_key(key, false, draw, nullptr);
        con::terminal_detail::make_answers_ahead();
        con::terminal_detail::forget_answers_ahead();
        con::signal_state.resized = 0;
        con::terminal_detail::term_state.key_fd = saved_key_fd;
        EXPECT_EQ(drawn, ch.made);
        char k;
        while (read(key_pipe[0], &k, 1) == 1) {
        }
    }
    close(key_pipe[0]);
    close(key_pipe[1]);
}

INSTANTIATE_TEST_SUITE_P(Terminals, RendererAhead, ::testing::Values("xterm-256color", "screen-256color", "vt100"),
                         [](const auto& test) {
                             std::string name = test.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

INSTANTIATE_TEST_SUITE_P(Modes, Renderer,
                         ::testing::Values(mode_case{"utf8_colour", true, true, "xterm-256color"},
                                           mode_case{"utf8_mono", true, false, "xterm-256color"},
                                           mode_case{"linedrawing_colour", false, true, "xterm-256color"},
                                           mode_case{"eight_colours", true, true, "xterm"},
                                           // no background-colour erase
                                           mode_case{"screen_256color", true, true, "screen-256color"},
                                           // inside tmux: erases in colour and erases characters all the same
                                           mode_case{"inside_tmux", true, true, "tmux-256color",
                                                     {con::erases_in_colour::always, true}},
                                           mode_case{"linux", true, true, "linux"},
                                           // no erase of a few cells: blanks erased to the line's end
                                           mode_case{"vt100", true, false, "vt100"},
                                           mode_case{"vt100_linedrawing", false, false, "vt100"},
                                           // no region, no line-end glitch: the corner by insertion
                                           mode_case{"ansi", true, true, "ansi"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
