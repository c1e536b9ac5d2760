// The text console services the program stands on: screen, keys, standard
// output, memory, exit, the document file and the printer stream.
// Two implementations provide them: the terminal and the headless console.
#pragma once

#include <cstddef>
#include <cstdint>

namespace con {

// The most rows or columns the screen has for the program: it keeps its
// geometry in signed 8 bits.
constexpr int MAX_SIDE = 127;

struct text_info {
    uint8_t video_mode;     // BIOS mode: 3 colour, 7 monochrome
    uint8_t screen_height;  // rows, 1 to MAX_SIDE
    uint8_t screen_width;   // columns, 1 to MAX_SIDE
};

// ---- screen
void gettextinfo(text_info* info);
void clrscr();
void textattr(uint8_t attr);
void gotoxy(int col, int row);  // from 1; ignored off the screen
// Copies a rectangle (from 1, inclusive) of character/attribute byte pairs,
// clipped at the edges of the screen.
void puttext(int left, int top, int right, int bottom, const uint8_t* source);
// Copies the screen's rectangle (from 1, inclusive) so that its top left
// cell lands at dest_left, dest_top; the cells it leaves keep what they
// held. Clipped at the edges of the screen.
void movetext(int left, int top, int right, int bottom, int dest_left, int dest_top);

// ---- keys: an extended key yields 0, then its scan code at the next call
int getch();
// How the program answers the key code (256 + the scan code for an
// extended key): draw(code, context) puts what it would put after that key,
// with puttext and movetext. Told before getch, for up to KEYS_TOLD_AHEAD
// keys; forgotten once getch returns. While getch waits, it may draw the
// answer on the picture and put the picture back as it was, so that the
// answer's bytes go out as soon as the key is read. page: the answer is a
// whole new page, dear to make. Which answers are made: after a page or a
// key not told, all; after any other key, its own, and all where that one
// sends nothing. None more once a key or a signal waits.
constexpr int NO_KEY = -1;  // no key code: a read that was not one key alone
constexpr int KEYS_TOLD_AHEAD = 8;  // keys expect_key holds at once (each way by a line, a page, a topic, to an end)
void expect_key(int code, bool page, void (*draw)(int code, void* context), void* context);
// Called inside getch when the screen has changed size, before the next key
// is taken; gettextinfo then tells the new size, and the picture is blank.
void on_resize(void (*handler)());

// ---- standard output, written at once
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- memory
void* malloc(size_t size);
void free(void* block);

// ---- process end: flushes the streams and restores the terminal
[[noreturn]] void exit(int status);

// ---- the document file and the printer stream, both binary
struct stream;
stream* fopen(const char* name);  // create or truncate for writing; null on failure
void fprintf(stream* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void putc(int byte, stream* s);
[[nodiscard]] bool fclose(stream* s);  // false when any write or the close failed
stream* printer();                     // open for the life of the program
[[nodiscard]] bool printer_job_end();  // hands the job over; false when it was lost

}  // namespace con
