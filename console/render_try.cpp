// A try: the renderer's changes from render_try_begin on are undone by
// render_try_end, so that the bytes of an answer the program may never be
// asked for can be made on the renderer itself. Only the rows a try writes
// are kept, each once, as it first writes them.
#include <cstddef>
#include <cstring>

#include "render.h"
#include "render_internal.h"

namespace con {
namespace render_detail {

bool trying = false;

namespace {

constexpr size_t RECORD_HEAD = offsetof(render_record, picture);
alignas(render_record) uint8_t kept_head[RECORD_HEAD];
// Per slot: whether it is kept, and what it held when the try began.
bool picture_kept[MAX_SIDE], shown_kept[MAX_SIDE];
uint8_t kept_picture[MAX_SIDE][MAX_SIDE * 2];
shown_cell kept_shown[MAX_SIDE][MAX_SIDE];
uint8_t kept_sent[MAX_SIDE][MAX_SIDE * 2];

size_t row_bytes() { return static_cast<size_t>(renderer.cols) * 2; }
size_t shown_bytes() { return sizeof(shown_cell) * static_cast<size_t>(renderer.cols); }

}  // namespace

void keep_picture_slot(int slot) {
    if (picture_kept[slot]) return;
    picture_kept[slot] = true;
    memcpy(kept_picture[slot], &renderer.picture[slot * renderer.cols * 2], row_bytes());
}

void keep_shown_slot(int slot) {
    if (shown_kept[slot]) return;
    shown_kept[slot] = true;
    memcpy(kept_shown[slot], &renderer.shown[slot * renderer.cols], shown_bytes());
    memcpy(kept_sent[slot], &renderer.sent[slot * renderer.cols * 2], row_bytes());
}

}  // namespace render_detail

using namespace render_detail;

bool render_try_begin() {
    // A picture sent whole anew (unknown, or after a failure) is no try's business.
    if (!renderer.known || renderer.out_of_memory || trying) return false;
    memcpy(kept_head, &renderer, RECORD_HEAD);
    memset(picture_kept, 0, sizeof picture_kept);
    memset(shown_kept, 0, sizeof shown_kept);
    trying = true;
    return true;
}

void render_try_end() {
    if (!trying) return;
    trying = false;
    for (int slot = 0; slot < MAX_SIDE; ++slot) {
        if (picture_kept[slot]) memcpy(&renderer.picture[slot * renderer.cols * 2], kept_picture[slot], row_bytes());
        if (!shown_kept[slot]) continue;
        memcpy(&renderer.shown[slot * renderer.cols], kept_shown[slot], shown_bytes());
        memcpy(&renderer.sent[slot * renderer.cols * 2], kept_sent[slot], row_bytes());
    }
    // The output buffer may have grown meanwhile: it stays as it is now.
    char* buffer = renderer.out;
    size_t size = renderer.out_size;
    memcpy(&renderer, kept_head, RECORD_HEAD);
    renderer.out = buffer;
    renderer.out_size = size;
}

}  // namespace con
