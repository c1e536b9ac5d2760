// What the stream files share: the stream record (the document file or the
// printer), its buffered writer, and the printer's switch to an in-memory
// sink for tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace con {

struct stream {
    int fd;              // the document's new file; -1 for the printer
    bool failed;         // a write has failed since the stream was opened
    bool is_printer;
    size_t used;         // bytes waiting in buffer
    uint8_t buffer[8192];
    char target[256];    // the document's name, replaced at a good close
    char temp[300];      // the new file that takes its place
};

// Writes what the buffer holds; false when that failed.
[[nodiscard]] bool stream_flush(stream* s);

// The printer's end of every write of fprintf and putc.
void printer_write(const uint8_t* data, size_t size);

// Printer bytes go to sink instead of a printer while it is set.
using printer_sink = void (*)(const uint8_t* bytes, size_t size);
void printer_capture(printer_sink sink);
// Closes whatever the printer stream holds open, so that the next job reads
// LEAFTURN_PRINTER anew.
void printer_reset();

}  // namespace con
