// fprintf and putc for both streams: the document file is buffered here,
// the printer's bytes go straight to the printer's own writer.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "bounded_io.h"
#include "streams_internal.h"

namespace con {
namespace {

void stream_write(stream* s, const void* data, size_t size) {
    if (s->is_printer) {
        printer_write(static_cast<const uint8_t*>(data), size);
        return;
    }
    if (s->used + size > sizeof s->buffer && !stream_flush(s)) s->failed = true;
    if (size > sizeof s->buffer) {
        if (!write_fd(s->fd, data, size, WAIT_FOREVER)) s->failed = true;
        return;
    }
    memcpy(s->buffer + s->used, data, size);
    s->used += size;
}

}  // namespace

bool stream_flush(stream* s) {
    // A regular file never waits for room, so no bound is needed here.
    bool ok = write_fd(s->fd, s->buffer, s->used, WAIT_FOREVER);
    s->used = 0;
    return ok;
}

void fprintf(stream* s, const char* format, ...) {
    char text[512];
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) {
        s->failed = true;
    } else if (static_cast<size_t>(n) < sizeof text) {
        stream_write(s, text, static_cast<size_t>(n));
    } else {
        char* long_text = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (long_text == nullptr) {
            s->failed = true;
        } else {
            vsnprintf(long_text, static_cast<size_t>(n) + 1, format, again);
            stream_write(s, long_text, static_cast<size_t>(n));
            std::free(long_text);
        }
    }
    va_end(again);
}

void putc(int byte, stream* s) {
    uint8_t b = static_cast<uint8_t>(byte);
    stream_write(s, &b, 1);
}

}  // namespace con
