// get_key on the headless console: extended keys, Ctrl-A and Ctrl-B.
#include <gtest/gtest.h>

#include "console/headless.h"
#include "window/keys.h"

namespace {

// Queues raw bytes or keys on the headless console, lets get_key read them inside headless::run,
// and checks the returned code, the exit status and what reached standard output. Each test starts
// from a fresh 25 by 80 console, and its input has to be queued before the run that reads it.
class Keys : public ::testing::Test {
protected:
    void SetUp() override { headless::reset(25, 80); }
};

int16_t one_key() {
    static int16_t got;
    // No expected code is -999, so a get_key that ends the run leaves a value that fails the check
    // instead of the previous key.
    got = -999;
    int status = headless::run([] { got = get_key(); });
    EXPECT_EQ(status, 0);
    return got;
}

TEST_F(Keys, ExtendedKeysAreOneCode) {
    // A leading 0 adds 256 to the byte after it: 0, 59 gives 256 + 59 = 315. The pair 0, 3 gives
    // 259, which keeps it apart from a plain 3.
    const struct {
        int first, second;
        int16_t code;
    } cases[] = {{0, 59, 315}, {0, 68, 324}, {0, 71, 327}, {0, 72, 328}, {0, 80, 336}, {0, 81, 337},
                 {0, 133, 389}, {0, 3, 259}, {'a', -1, 'a'}, {13, -1, 13}, {27, -1, 27}, {3, -1, 3},
                 {255, -1, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        headless::reset(25, 80);
        headless::push_raw(static_cast<uint8_t>(c.first));
        if (c.second >= 0) headless::push_raw(static_cast<uint8_t>(c.second));
        headless::push_raw('z');
        EXPECT_EQ(one_key(), c.code);
        EXPECT_EQ(one_key(), 'z') << "exactly one key was read";
    }
}

TEST_F(Keys, CtrlBEndsWithStatusOne) {
    headless::push_keys({2, 'x'});
    EXPECT_EQ(headless::run([] { get_key(); }), 1);
    EXPECT_EQ(headless::standard_output(), "");
}

TEST_F(Keys, CtrlAWritesTheBannerAtTheTopLeftAndReturnsOne) {
    headless::push_keys({1, 1});
    EXPECT_EQ(one_key(), 1);
    EXPECT_EQ(headless::standard_output(), "  LEAFTURN version 1.02 Dr. Vosk electronic manual  \r");
    EXPECT_EQ(headless::standard_output().size(), 53u);
    EXPECT_EQ(headless::cursor_col(), 1);
    EXPECT_EQ(headless::cursor_row(), 1);
    EXPECT_EQ(one_key(), 1);
    EXPECT_EQ(headless::standard_output().size(), 106u) << "twice, in the same place";
}

}  // namespace
