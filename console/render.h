// The screen picture the program has put, and the bytes that bring the
// terminal from what it shows to that picture: changed cells only, the
// text rows moved with a scrolling region, blanks erased, colours as short as
// the terminal allows. Knows the terminal only through its description.
#pragma once

#include <cstddef>
#include <cstdint>

namespace con {

// Loads the terminfo description of terminal type term for fd; false when
// the type is unknown.
[[nodiscard]] bool render_describe(const char* term, int fd);
// The colours the description offers (0: none).
int render_colours();
// A string capability of the loaded description; null where it has none.
const char* render_string(const char* name);
// How much of capability string s goes out before its first padding mark
// ("$<5>"), which is never sent; in *rest what follows the mark, or null
// where s has none.
size_t render_unpadded(const char* s, const char** rest);
// A number of the loaded description; negative where it has none.
int render_number(const char* name);

// Whether the terminal erases in the current background colour: as its
// description says, or known otherwise whatever that says.
enum class erases_in_colour : uint8_t { as_described, never, always };

// What is known of the terminal beyond its description.
struct known_terminal {
    erases_in_colour erases = erases_in_colour::as_described;
    bool erases_characters = false;  // "\E[nX" (ECH), where the description has no ech
};

// Reads the capabilities of the terminal described by render_describe;
// false when it cannot address the cursor.
[[nodiscard]] bool render_setup(bool utf8, bool colour, const known_terminal& known);

// The picture's size, as the program measured it at start (up to 127).
void render_picture(int rows, int cols);
// The terminal's size now; what it shows is unknown until the next flush.
void render_terminal(int rows, int cols);

// Puts count cells (character, attribute) into the picture at row, col.
void render_put(int row, int col, const uint8_t* cells, int count);
const uint8_t* render_cell(int row, int col);  // the picture's cell
// The bytes of ch as plain text (without the line-drawing set): UTF-8 on a
// UTF-8 terminal, else the nearest ASCII character.
int render_text_glyph(uint8_t ch, char out[4]);
// Moves the picture's rectangle of rows top to bottom and columns left to
// right (from 0, inclusive) to start at dest_top, dest_left; the cells it
// leaves keep what they held. A move of whole rows up or down tells the
// next flush which scroll to try, so it need not search for one.
void render_move(int top, int bottom, int left, int right, int dest_top, int dest_left);

// The bytes that bring the terminal up to date; valid until the next call.
const char* render_flush(size_t* length);
// The bytes of the scroll the last move of whole rows makes, alone, to go
// out before the program draws the rows it left: where nothing else has
// changed since the last flush, the terminal then scrolls while the
// program draws. Empty where no scroll pays, or where the lines it opens
// come in the default colours (no erase in colour, or wider than the
// picture) and a region already set spans more than the rows that move;
// render_flush sends the rest. send_now is offered the scroll
// before the renderer records what the terminal shows after it, so that it
// goes out sooner: it takes what the terminal takes at once, without a
// wait, and says how much (nullptr: none). The rest is returned.
const char* render_flush_move(size_t* length, size_t (*send_now)(const char* bytes, size_t length));
// A try: what the renderer does from here on is undone by render_try_end,
// as if it had never been; false (and no try) where the terminal's picture
// is not known.
bool render_try_begin();
void render_try_end();
// The terminal did not take all of them: what it shows is unknown.
void render_lost();
// Terminfo ran out of memory formatting a capability (in the set-up or a
// flush): the picture sent is incomplete and cannot be made whole.
bool render_out_of_memory();
// The bytes that set the scrolling region back to all rows of the terminal.
const char* render_region_reset(int rows);

// Bytes that leave the terminal's modes as they were: attributes, region,
// character set (for the way out, after the last flush).
const char* render_reset(size_t* length);

}  // namespace con
