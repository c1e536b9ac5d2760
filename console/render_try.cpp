// A try: the renderer's changes from render_try_begin on are undone by
// render_try_end, so that the bytes of an answer the program may never be
// asked for can be made on the renderer itself. Only the rows a try writes
// are kept, each once, as it first writes them.
//
// The try is kept after it is undone: the calls it made, its flushes'
// bytes, and the renderer as each of them left it. Where the program then
// makes the very same calls, from where the try began, its flushes are the
// try's: their bytes and the renderer they leave are taken as they were,
// not worked out again.
#include <cstddef>
#include <cstring>

#include "render.h"
#include "render_internal.h"

namespace con {
namespace render_detail {

bool trying = false;
uint64_t replayed_flushes = 0;

namespace {

constexpr size_t RECORD_HEAD = offsetof(render_record, picture);

size_t row_bytes() { return static_cast<size_t>(renderer.cols) * 2; }
size_t shown_bytes() { return sizeof(shown_cell) * static_cast<size_t>(renderer.cols); }

// The slots a try wrote, in the order it first wrote them.
struct written_slots {
    bool picture_written[MAX_SIDE], shown_written[MAX_SIDE];
    uint8_t picture[MAX_SIDE], shown[MAX_SIDE];
    int pictures, showns;
};

// The renderer at one time, as far as a try changed it: the record but the
// cells, and the cells of the first pictures and showns slots written, one
// after another (few rows, so that a copy takes few pages).
struct renderer_copy {
    alignas(render_record) uint8_t head[RECORD_HEAD];
    int pictures, showns;
    uint32_t picture_at[MAX_SIDE], shown_at[MAX_SIDE];  // where each slot's cells lie in cells
    size_t used;
    uint8_t cells[MAX_SIDE * MAX_SIDE * (2 + sizeof(shown_cell) + 2)];
};

written_slots written;
renderer_copy before_try;  // as the try found it

void add_picture(renderer_copy* c, int slot) {
    c->picture_at[c->pictures++] = static_cast<uint32_t>(c->used);
    memcpy(c->cells + c->used, picture_slot_cells(slot), row_bytes());
    c->used += row_bytes();
}

void add_shown(renderer_copy* c, int slot) {
    c->shown_at[c->showns++] = static_cast<uint32_t>(c->used);
    memcpy(c->cells + c->used, shown_slot_cells(slot), shown_bytes());
    memcpy(c->cells + c->used + shown_bytes(), sent_slot_cells(slot), row_bytes());
    c->used += shown_bytes() + row_bytes();
}

void take_copy(renderer_copy* c) {
    memcpy(c->head, &renderer, RECORD_HEAD);
    c->pictures = c->showns = 0;
    c->used = 0;
    for (int i = 0; i < written.pictures; ++i) add_picture(c, written.picture[i]);
    for (int i = 0; i < written.showns; ++i) add_shown(c, written.shown[i]);
}

// The copy put back, the output buffer but: it stays as it is now.
void put_copy(const renderer_copy& c) {
    for (int i = 0; i < c.pictures; ++i)
        memcpy(picture_slot_cells(written.picture[i]), c.cells + c.picture_at[i], row_bytes());
    for (int i = 0; i < c.showns; ++i) {
        memcpy(shown_slot_cells(written.shown[i]), c.cells + c.shown_at[i], shown_bytes());
        memcpy(sent_slot_cells(written.shown[i]), c.cells + c.shown_at[i] + shown_bytes(), row_bytes());
    }
    char* buffer = renderer.out;
    size_t size = renderer.out_size;
    memcpy(&renderer, c.head, RECORD_HEAD);
    renderer.out = buffer;
    renderer.out_size = size;
}

// ---- the try kept
enum class call_kind : uint8_t { move, put, flush_move, flush };

struct logged_call {
    call_kind kind;
    int args[6];      // a move's; a put's row, column and count
    size_t cells_at;  // a put's cells, in the log's cells
};

constexpr int MOST_CALLS = 16;                   // a step of the viewer makes about six
constexpr size_t MOST_CELLS = 8 * MAX_SIDE * 2;  // of the puts
constexpr size_t MOST_MOVE_BYTES = 256;          // of the flush_move: a scroll
constexpr size_t MOST_FLUSH_BYTES = 4096;        // of the flush: a few rows

struct kept_try {
    logged_call calls[MOST_CALLS];
    int count;
    bool whole;  // every call logged: nothing was left out for want of room
    uint8_t cells[MOST_CELLS];
    size_t cells_used;
    char move_bytes[MOST_MOVE_BYTES];
    size_t move_length;
    char flush_bytes[MOST_FLUSH_BYTES];
    size_t flush_length;
    renderer_copy after_move, after_flush;  // as its flush_move and its flush left it
    // After the try: whether the program's calls so far are the try's, and how many.
    bool armed;
    int next;
};

kept_try last_try;

void log_call(call_kind kind, const int (&args)[6], const uint8_t* cells, size_t cell_bytes) {
    kept_try& t = last_try;
    if (t.count == MOST_CALLS || t.cells_used + cell_bytes > MOST_CELLS) {
        t.whole = false;
        return;
    }
    logged_call& c = t.calls[t.count++];
    c.kind = kind;
    memcpy(c.args, args, sizeof args);
    c.cells_at = t.cells_used;
    if (cell_bytes > 0) memcpy(t.cells + t.cells_used, cells, cell_bytes);
    t.cells_used += cell_bytes;
}

// Whether the program's next call is the try's next.
bool matches(call_kind kind, const int (&args)[6], const uint8_t* cells = nullptr, size_t cell_bytes = 0) {
    kept_try& t = last_try;
    if (!t.armed) return false;
    const logged_call* c = t.next < t.count ? &t.calls[t.next] : nullptr;
    if (c == nullptr || c->kind != kind || memcmp(c->args, args, sizeof args) != 0 ||
        (cell_bytes > 0 && memcmp(t.cells + c->cells_at, cells, cell_bytes) != 0)) {
        t.armed = false;
        return false;
    }
    ++t.next;
    return true;
}

void note(call_kind kind, const int (&args)[6], const uint8_t* cells = nullptr, size_t cell_bytes = 0) {
    if (trying) log_call(kind, args, cells, cell_bytes);
    else (void)matches(kind, args, cells, cell_bytes);
}

}  // namespace

void keep_picture_slot(int slot) {
    if (written.picture_written[slot]) return;
    written.picture_written[slot] = true;
    add_picture(&before_try, slot);
    written.picture[written.pictures++] = static_cast<uint8_t>(slot);
}

void keep_shown_slot(int slot) {
    if (written.shown_written[slot]) return;
    written.shown_written[slot] = true;
    add_shown(&before_try, slot);
    written.shown[written.showns++] = static_cast<uint8_t>(slot);
}

void note_move(int top, int bottom, int left, int right, int dest_top, int dest_left) {
    note(call_kind::move, {top, bottom, left, right, dest_top, dest_left});
}

void note_put(int row, int col, const uint8_t* cells, int count) {
    note(call_kind::put, {row, col, count, 0, 0, 0}, cells, static_cast<size_t>(count) * 2);
}

const char* replayed_flush_move(size_t* length) {
    if (trying || !matches(call_kind::flush_move, {})) return nullptr;
    put_copy(last_try.after_move);
    *length = last_try.move_length;
    return last_try.move_bytes;
}

void note_flush_move(const char* bytes, size_t n) {
    if (!trying) return;
    log_call(call_kind::flush_move, {}, nullptr, 0);
    take_copy(&last_try.after_move);
    if (n > MOST_MOVE_BYTES) last_try.whole = false;
    else memcpy(last_try.move_bytes, bytes, last_try.move_length = n);
}

const char* replayed_flush(size_t* length) {
    kept_try& t = last_try;
    if (trying || !matches(call_kind::flush, {})) return nullptr;
    put_copy(t.after_flush);
    t.armed = false;
    ++replayed_flushes;
    *length = t.flush_length;
    return t.flush_bytes;
}

void note_flush(const char* bytes, size_t n) {
    if (!trying) return;
    log_call(call_kind::flush, {}, nullptr, 0);
    if (n > MOST_FLUSH_BYTES) last_try.whole = false;
    else memcpy(last_try.flush_bytes, bytes, last_try.flush_length = n);
}

void forget_try() { last_try.armed = false; }

}  // namespace render_detail

using namespace render_detail;

bool render_try_begin() {
    // A picture sent whole anew (unknown, or after a failure) is no try's business.
    if (!renderer.known || renderer.out_of_memory || trying) return false;
    kept_try& t = last_try;
    t.armed = false;
    t.count = 0;
    t.cells_used = 0;
    t.whole = true;
    for (int i = 0; i < written.pictures; ++i) written.picture_written[written.picture[i]] = false;
    for (int i = 0; i < written.showns; ++i) written.shown_written[written.shown[i]] = false;
    written.pictures = written.showns = 0;
    memcpy(before_try.head, &renderer, RECORD_HEAD);
    before_try.pictures = before_try.showns = 0;
    before_try.used = 0;
    trying = true;
    return true;
}

void render_try_end() {
    if (!trying) return;
    trying = false;
    kept_try& t = last_try;
    t.armed = t.whole && t.count > 0 && t.calls[t.count - 1].kind == call_kind::flush;
    t.next = 0;
    if (t.armed) take_copy(&t.after_flush);
    put_copy(before_try);
}

}  // namespace con
