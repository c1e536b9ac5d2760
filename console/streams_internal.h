// What the two consoles share of the streams: the writer that retries short
// writes, and the printer's switch to an in-memory sink for tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace con {

[[nodiscard]] bool write_all(int fd, const void* data, size_t size);

// Printer bytes go to sink instead of a printer while it is set.
using printer_sink = void (*)(const uint8_t* bytes, size_t size);
void printer_capture(printer_sink sink);
// Closes whatever the printer stream holds open, so that the next job reads
// LEAFTURN_PRINTER anew.
void printer_reset();
// Asked while waiting for a print command: true when the program must stop
// waiting (a terminating signal came); the command is then ended.
void printer_interrupt_check(bool (*check)());


}  // namespace con
