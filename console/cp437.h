// The PC character set (code page 437) as Unicode, and as the fallback a
// terminal without Unicode can show.
#pragma once

#include <cstdint>

namespace con {

extern const uint16_t cp437_unicode[256];

// Writes the UTF-8 form of a code page 437 byte into out; returns its length.
int cp437_utf8(uint8_t ch, char out[4]);

}  // namespace con
