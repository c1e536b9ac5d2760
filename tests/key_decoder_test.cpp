// Terminal bytes to keyboard codes, with pauses marked by '~' in the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace {

// Feeds bytes; each PAUSE in the list stands for the escape delay passing.
constexpr int PAUSE = -1;

// Runs the whole list through one decoder, so what a byte leaves pending carries over to the next.
// A call may give no codes, one or several, and only the first n of out are taken. Bytes still
// pending when the list ends show up nowhere in the result.
std::vector<int> decode(const std::vector<int>& input) {
    con::key_decoder d = {};
    std::vector<int> codes;
    uint8_t out[4];
    for (int b : input) {
        // The list holds ints so that PAUSE, -1, stays distinct from the byte 0xFF, which is 255.
        int n = b == PAUSE ? con::key_decoder_timeout(&d, out) : con::key_decoder_feed(&d, static_cast<uint8_t>(b), out);
        codes.insert(codes.end(), out, out + n);
    }
    return codes;
}

// Where char is signed, 0xFF would arrive as -1 and be taken for PAUSE, hence the cast back to
// 0..255. The closing pause flushes anything the decoder still holds.
std::vector<int> bytes(const std::string& s, bool pause = true) {
    std::vector<int> v(s.begin(), s.end());
    for (int& b : v) b = static_cast<uint8_t>(b);
    if (pause) v.push_back(PAUSE);
    return v;
}

// Such a key gives two codes, so up is 0 then 72.
constexpr int E = 0;  // an extended key's first code

TEST(KeyDecoder, SequencesOfCommonTerminals) {
    // The modifier is the number before the final byte: 2 is shift, 3 alt, 5 ctrl. F1 is 59 plain,
    // 84 with shift, 94 with ctrl and 104 with alt. In "ctrl F10", 21 names the key and 5 the
    // modifier, giving 103, nine above ctrl F1. F11 and F12 do not continue the run that ends with
    // F10 at 68.
    const struct {
        const char* name;
        std::string in;
        std::vector<int> out;
    } cases[] = {
        {"up, normal mode", "\033[A", {E, 72}},     {"up, application mode", "\033OA", {E, 72}},
        {"down", "\033[B", {E, 80}},                {"right", "\033OC", {E, 77}},
        {"left", "\033[D", {E, 75}},                {"home CSI H", "\033[H", {E, 71}},
        {"home SS3 H", "\033OH", {E, 71}},          {"home 1~", "\033[1~", {E, 71}},
        {"home 7~", "\033[7~", {E, 71}},            {"end CSI F", "\033[F", {E, 79}},
        {"end SS3 F", "\033OF", {E, 79}},           {"end 4~", "\033[4~", {E, 79}},
        {"end 8~", "\033[8~", {E, 79}},             {"pgup", "\033[5~", {E, 73}},
        {"pgdn", "\033[6~", {E, 81}},               {"insert", "\033[2~", {E, 82}},
        {"delete", "\033[3~", {E, 83}},             {"F1 SS3", "\033OP", {E, 59}},
        {"F4 SS3", "\033OS", {E, 62}},              {"F1 11~", "\033[11~", {E, 59}},
        {"F5", "\033[15~", {E, 63}},                {"F6", "\033[17~", {E, 64}},
        {"F10", "\033[21~", {E, 68}},               {"F11", "\033[23~", {E, 133}},
        {"F12", "\033[24~", {E, 134}},              {"F1 linux console", "\033[[A", {E, 59}},
        {"F5 linux console", "\033[[E", {E, 63}},   {"ctrl right", "\033[1;5C", {E, 116}},
        {"alt up", "\033[1;3A", {E, 152}},          {"shift down is down", "\033[1;2B", {E, 80}},
        {"ctrl F10", "\033[21;5~", {E, 103}},       {"unknown sequence", "\033[99~", {}},
        // The SS3 forms with a modifier, as some terminals describe them.
        {"shift F1 SS3", "\033O2P", {E, 84}},      {"ctrl F1 SS3", "\033O5P", {E, 94}},
        {"alt F1 SS3", "\033O3P", {E, 104}},       {"ctrl right SS3", "\033O5C", {E, 116}},
        {"ctrl up SS3", "\033O5A", {E, 141}},      {"shift up SS3 is up", "\033O2A", {E, 72}},
        {"mouse-like private", "\033[?25h", {}},    {"focus event", "\033[I", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Because bytes() adds a pause, an empty expectation also proves that a swallowed sequence
        // leaves nothing behind to come out later.
        EXPECT_EQ(decode(bytes(c.in)), c.out);
    }
}

TEST(KeyDecoder, EscapeAloneAndAsAltPrefix) {
    // ESC can be a key, an Alt prefix or the start of a sequence, and what follows decides. Two
    // ESCs stay open as well: a pause makes them two keys, an arrow sequence makes Alt-up (152),
    // and a letter makes them Alt-ESC (0, 1) with the letter passing plainly.
    const struct {
        const char* name;
        std::vector<int> in;
        std::vector<int> out;
    } cases[] = {
        {"lone ESC after the pause", {27, PAUSE}, {27}},
        {"ESC waits for the pause", {27}, {}},
        {"Alt-x", {27, 'x'}, {E, 45}},
        {"Alt-Q upper case", {27, 'Q'}, {E, 16}},
        {"Alt-1", {27, '1'}, {E, 120}},
        {"Alt-0", {27, '0'}, {E, 129}},
        {"ESC ESC passed as one is two ESC keys", {27, 27, PAUSE}, {27, 27}},
        {"Alt then arrow", {27, 27, '[', 'A'}, {E, 152}},
        {"ESC [ alone is Alt-[", {27, '[', PAUSE}, {E, 26}},
        {"ESC O alone is Alt-O", {27, 'O', PAUSE}, {E, 24}},
        {"unfinished sequence is dropped", {27, '[', '1', ';', PAUSE, 'x'}, {'x'}},
        {"a control byte breaks a sequence", {27, '[', '1', 13}, {13}},
        {"ESC ESC then a letter", {27, 27, 'a'}, {E, 1, 'a'}},
        {"Alt with a byte of no Alt key", {27, 0xE9}, {}},
        {"sequence split by a short gap", {27, '[', '2', '1', '~'}, {E, 68}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No pause is added here, so a case without PAUSE shows what the bytes give before any
        // delay has passed.
        EXPECT_EQ(decode(c.in), c.out);
    }
}

TEST(KeyDecoder, OrdinaryBytesPassAsThemselves) {
    EXPECT_EQ(decode({3, 26, 28, 2, 1, 13, 'P', '!', '$', 0x80, 0xFF, 127}),
              (std::vector<int>{3, 26, 28, 2, 1, 13, 'P', '!', '$', 0x80, 0xFF, 127}));
    // A bare 0 would read as the first half of an extended key and swallow the code after it.
    EXPECT_EQ(decode({0}), (std::vector<int>{E, 3})) << "Ctrl-@ is never a bare 0";
    // Without a pause, this shows that a complete sequence is reported at its last byte and leaves
    // the decoder ready for the next.
    EXPECT_EQ(decode(bytes("\033[B\033[Bq", false)), (std::vector<int>{E, 80, E, 80, 'q'}));
}

TEST(KeyDecoder, AnOverlongSequenceIsDropped) {
    std::vector<int> in = {27, '['};
    // With no pause in the input, the decoder has to recover from the bytes alone.
    for (int i = 0; i < 40; ++i) in.push_back('1');
    in.push_back('~');
    in.push_back('k');
    std::vector<int> out = decode(in);
    // Stops here on an empty result, since back() on an empty vector is undefined.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), 'k');
    // What comes out between the start and the final k is left open, except that the ESC must not
    // surface as a key, which would act as Exit.
    for (int code : out) EXPECT_NE(code, 27) << "never a lone ESC";
}

}  // namespace
