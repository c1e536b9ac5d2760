// The request buffer: order, fit, the 78-character bound, numbers, and
// tokens longer than the taker's room.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "window/request.h"

namespace {

// Checks a queue of text tokens kept in one global buffer, request_buffer, where a push appends
// the token and REQ_SEP and a take removes from the front. Text and number calls share that queue,
// so a number can be read back as text or the reverse. Because the buffer outlives a test, SetUp
// empties it first, and loops over cases reset it again for each case.
class Requests : public ::testing::Test {
protected:
    void SetUp() override { req_reset(); }
    static std::string take(int16_t max = 78) {
        char dest[100];
        // The filler makes a badly placed terminator show up as extra Z characters in the
        // comparison.
        memset(dest, 'Z', sizeof dest);
        req_gets(dest, max);
        return dest;
    }
};

TEST_F(Requests, TokensComeOutInTheOrderPushed) {
    req_putn(83);
    req_putn(5);
    req_puts("title");
    EXPECT_EQ(req_getn(), 83);
    EXPECT_EQ(req_getn(), 5);
    EXPECT_EQ(take(), "title");
    EXPECT_STREQ(request_buffer, "");
}

TEST_F(Requests, APushFitsOnlyWithItsSeparator) {
    const struct {
        // Old text, new text and separator may total 79: 70 + 8 + 1 fits, while 70 + 9 + 1 = 80
        // leaves the buffer unchanged.
        size_t already, text;
        bool fits;
    } cases[] = {{0, 78, true}, {0, 79, false}, {70, 8, true}, {70, 9, false}, {78, 0, true}, {79, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.already) + " + " + std::to_string(c.text));
        req_reset();
        std::string before(c.already, 'a');
        if (c.already > 0) {
            // Fill the buffer directly: no single push can hold 79 characters.
            memcpy(request_buffer, before.data(), c.already);
            request_buffer[c.already] = '\0';
        }
        req_puts(std::string(c.text, 'b').c_str());
        std::string expected = c.fits ? before + std::string(c.text, 'b') + REQ_SEP : before;
        EXPECT_EQ(std::string(request_buffer), expected);
    }
}

TEST_F(Requests, EmptyTokensAndAnEmptyBuffer) {
    EXPECT_EQ(take(), "");
    EXPECT_EQ(req_getn(), -1);
    req_puts("");
    EXPECT_EQ(std::string(request_buffer), std::string(1, REQ_SEP));
    EXPECT_EQ(take(), "");
    EXPECT_STREQ(request_buffer, "");
    req_puts("");
    // An empty token reads as -1, just like an empty buffer, but its separator is still consumed.
    EXPECT_EQ(req_getn(), -1);
    EXPECT_STREQ(request_buffer, "");
}

TEST_F(Requests, NumbersFromTokens) {
    const struct {
        const char* token;
        int16_t value;
    } cases[] = {{"12a", 12}, {"-5", -5}, {"abc", -1}, {"999", 999}, {" 7", 7}, {"+3", 3}, {"-", -1}, {"0", 0},
                 {"-1", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        req_reset();
        req_puts(c.token);
        req_puts("next");
        EXPECT_EQ(req_getn(), c.value);
        EXPECT_EQ(take(), "next") << "the token is removed";
    }
}

TEST_F(Requests, PushingNumbersOutsideTheirRangeDropsThem) {
    // The nearest values on either side of the accepted range, -99 to 999, plus the int16_t
    // extremes.
    for (int16_t n : {int16_t(-100), int16_t(1000), int16_t(32767), int16_t(-32768)}) {
        req_reset();
        req_putn(n);
        EXPECT_STREQ(request_buffer, "") << n;
    }
    req_putn(-99);
    req_putn(999);
    EXPECT_EQ(req_getn(), -99);
    EXPECT_EQ(req_getn(), 999);
}

TEST_F(Requests, ATokenLongerThanMaxIsCutAndDroppedWhole) {
    req_puts("abcdef");
    req_puts("next");
    EXPECT_EQ(take(3), "abc");
    EXPECT_EQ(take(), "next") << "the queue stays in step";
    req_puts("1234");
    req_putn(8);
    // A number is read from at most three characters, so "1234" gives 123 and the 4 is discarded.
    EXPECT_EQ(req_getn(), 123);
    EXPECT_EQ(req_getn(), 8);
}

TEST_F(Requests, ATokenOfExactlyMaxIsTakenWithItsSeparator) {
    req_puts("abc");
    req_puts("d");
    // Were the separator left behind, the next take would return "" instead of "d".
    EXPECT_EQ(take(3), "abc");
    EXPECT_EQ(take(3), "d");
    EXPECT_STREQ(request_buffer, "");
}

}  // namespace
