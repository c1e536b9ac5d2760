// Turns the bytes a terminal sends for keys into the keyboard's codes: an
// ordinary key as its character, an extended key as 0 and its scan code.
// Pure and clock-free: the caller reports a pause with key_decoder_timeout.
#pragma once

#include <cstdint>

namespace con {

constexpr int KEY_DECODER_MAX = 16;  // longest sequence kept
constexpr int ESC_DELAY_MS = 25;     // a pause this long ends a sequence

struct key_decoder {
    uint8_t held[KEY_DECODER_MAX];  // bytes of an unfinished sequence
    int8_t count;                   // how many are held
};

// Each call writes the codes it completes into out (at most 4) and returns
// their number.
int key_decoder_feed(key_decoder* d, uint8_t byte, uint8_t out[4]);
int key_decoder_timeout(key_decoder* d, uint8_t out[4]);
// True while bytes are held that a pause would settle.
bool key_decoder_pending(const key_decoder* d);

}  // namespace con
