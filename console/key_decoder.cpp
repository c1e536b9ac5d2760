// Escape sequences of the common terminals (both cursor key modes, the
// "~" function keys, the Linux console's F1 to F5) and ESC as Alt prefix.
#include "key_decoder.h"

namespace con {
namespace {

constexpr uint8_t ESC = 0x1B;

// Scan codes of one key: plain, with Shift, with Ctrl, with Alt (0: none).
struct key_scans {
    uint8_t plain, shift, ctrl, alt;
};

constexpr key_scans K_UP = {72, 72, 141, 152}, K_DOWN = {80, 80, 145, 160}, K_RIGHT = {77, 77, 116, 157},
                    K_LEFT = {75, 75, 115, 155}, K_HOME = {71, 71, 119, 151}, K_END = {79, 79, 117, 159},
                    K_PGUP = {73, 73, 132, 153}, K_PGDN = {81, 81, 118, 161}, K_INS = {82, 82, 146, 162},
                    K_DEL = {83, 83, 147, 163}, K_NONE = {0, 0, 0, 0};

constexpr key_scans function_key(int n) {
    if (n == 11) return {133, 135, 137, 139};
    if (n == 12) return {134, 136, 138, 140};
    return {static_cast<uint8_t>(58 + n), static_cast<uint8_t>(83 + n), static_cast<uint8_t>(93 + n),
            static_cast<uint8_t>(103 + n)};
}

// The key of a final byte that stands for itself (CSI or SS3 letter forms).
key_scans letter_key(uint8_t final) {
    switch (final) {
    case 'A': return K_UP;
    case 'B': return K_DOWN;
    case 'C': return K_RIGHT;
    case 'D': return K_LEFT;
    case 'H': return K_HOME;
    case 'F': return K_END;
    case 'P': return function_key(1);
    case 'Q': return function_key(2);
    case 'R': return function_key(3);
    case 'S': return function_key(4);
    default: return K_NONE;
    }
}

// The key of "ESC [ n ~".
key_scans tilde_key(int n) {
    switch (n) {
    case 1: case 7: return K_HOME;
    case 2: return K_INS;
    case 3: return K_DEL;
    case 4: case 8: return K_END;
    case 5: return K_PGUP;
    case 6: return K_PGDN;
    case 11: case 12: case 13: case 14: case 15: return function_key(n - 10);
    case 17: case 18: case 19: case 20: case 21: return function_key(n - 11);
    case 23: case 24: return function_key(n - 12);
    default: return K_NONE;
    }
}

// Alt with an ordinary key, as the PC keyboard reports it (0: none).
uint8_t alt_scan(uint8_t c) {
    static const char top[] = "qwertyuiop", middle[] = "asdfghjkl", bottom[] = "zxcvbnm", digits[] = "1234567890";
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
    for (int i = 0; top[i]; ++i) if (c == top[i]) return static_cast<uint8_t>(16 + i);
    for (int i = 0; middle[i]; ++i) if (c == middle[i]) return static_cast<uint8_t>(30 + i);
    for (int i = 0; bottom[i]; ++i) if (c == bottom[i]) return static_cast<uint8_t>(44 + i);
    for (int i = 0; digits[i]; ++i) if (c == digits[i]) return static_cast<uint8_t>(120 + i);
    switch (c) {
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    case ' ': return 57;
    case 8: case 127: return 14;
    case 9: return 165;
    case 13: return 28;
    case ESC: return 1;
    default: return 0;
    }
}

int emit_extended(uint8_t scan, uint8_t out[4]) {
    if (scan == 0) return 0;
    out[0] = 0;
    out[1] = scan;
    return 2;
}

int emit_plain(uint8_t byte, uint8_t out[4]) {
    // The keyboard gives Ctrl-@ as an extended key, never as a bare 0.
    if (byte == 0) return emit_extended(3, out);
    out[0] = byte;
    return 1;
}

// The key of "ESC [ p1 ; p2 final" or "ESC O final" held in d; start is
// the index of the introducer, 2 when an Alt ESC comes first.
int emit_sequence(const key_decoder* d, int start, uint8_t final, uint8_t out[4]) {
    bool alt = start == 2;
    int params[2] = {0, 0};
    int count = 0;
    bool linux_f = false;
    for (int i = start + 1; i < d->count; ++i) {
        uint8_t b = d->held[i];
        if (b >= '0' && b <= '9') {
            if (count == 0) count = 1;
            if (params[count - 1] < 1000) params[count - 1] = params[count - 1] * 10 + (b - '0');
        } else if (b == ';') {
            if (count == 0) count = 1;
            if (count < 2) ++count;
        } else if (b == '[' && i == start + 1) {
            linux_f = true;
        } else {
            return 0;  // intermediates and private markers: no key of ours
        }
    }
    key_scans key = K_NONE;
    if (linux_f) {
        if (final >= 'A' && final <= 'E') key = function_key(final - 'A' + 1);
    } else if (final == '~') {
        key = tilde_key(params[0]);
    } else {
        key = letter_key(final);
    }
    // The modifier is the second number of a CSI form ("ESC [ 1 ; 5 C") and
    // the only number of an SS3 form ("ESC O 5 C").
    int modifier_param = count == 2 ? params[1] : count == 1 && d->held[start] == 'O' ? params[0] : 0;
    int modifier = modifier_param >= 2 ? modifier_param - 1 : 0;
    if (alt) modifier |= 2;
    uint8_t scan = key.plain;
    if (modifier & 4) scan = key.ctrl;
    else if (modifier & 2) scan = key.alt;
    else if (modifier & 1) scan = key.shift;
    return emit_extended(scan, out);
}

bool is_introducer(uint8_t b) { return b == '[' || b == 'O'; }

}  // namespace

bool key_decoder_pending(const key_decoder* d) { return d->count > 0; }

int key_decoder_feed(key_decoder* d, uint8_t byte, uint8_t out[4]) {
    if (d->count == 0) {
        if (byte != ESC) return emit_plain(byte, out);
        d->held[d->count++] = byte;
        return 0;
    }
    // Where the sequence proper starts: after one ESC, or after ESC ESC (Alt).
    int start = d->held[0] == ESC && d->count >= 2 && d->held[1] == ESC ? 1 : 0;
    int since = d->count - start;  // bytes from the sequence's own ESC
    if (since == 1) {
        if (is_introducer(byte) || (byte == ESC && start == 0)) {
            d->held[d->count++] = byte;
            return 0;
        }
        d->count = 0;
        if (start == 1) {  // ESC ESC then a key: Alt-ESC, then that key afresh
            int n = emit_extended(1, out);
            return n + key_decoder_feed(d, byte, out + n);
        }
        return emit_extended(alt_scan(byte), out);
    }
    bool ss3 = d->held[start + 1] == 'O';
    bool linux_bracket = !ss3 && since == 2 && byte == '[';
    bool parameter = byte >= 0x20 && byte <= 0x3F;
    if ((linux_bracket || (parameter && !(ss3 && since >= 4))) && d->count < KEY_DECODER_MAX) {
        d->held[d->count++] = byte;
        return 0;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        int n = emit_sequence(d, start + 1, byte, out);
        d->count = 0;
        return n;
    }
    // A control byte or an overlong run breaks the sequence off: drop it.
    d->count = 0;
    return key_decoder_feed(d, byte, out);
}

int key_decoder_timeout(key_decoder* d, uint8_t out[4]) {
    int count = d->count;
    d->count = 0;
    if (count == 1) {
        out[0] = ESC;
        return 1;
    }
    if (count == 2 && d->held[1] == ESC) {
        // ESC pressed twice, as a terminal that joins them passes it.
        out[0] = out[1] = ESC;
        return 2;
    }
    if (count == 2) {
        // ESC [ or ESC O alone are Alt-[ and Alt-O.
        return emit_extended(alt_scan(d->held[1]), out);
    }
    return 0;  // an unfinished sequence is dropped
}

}  // namespace con
