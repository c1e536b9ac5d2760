// P and ! with no printer setting go to the default queue of the print
// spooler; run by spooler_test.sh, which starts a private one whose device
// is the file named in LEAFTURN_SPOOLER_OUT.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "browser/viewer.h"
#include "manual/manual.h"
#include "program.h"
#include "window/keys.h"

#include "test_files.h"

namespace {

// What the capture gets for these keys: the bytes the spooler must pass on.
std::string captured(std::initializer_list<int> keys) {
    fresh_program();
    for (int k : keys) headless::push_key(k);
    EXPECT_EQ(run_program(), headless::OUT_OF_KEYS);
    return headless::printer_bytes();
}

// Waits until the device file holds what the job should have put there.
std::string wait_for_job(const std::string& path, size_t size) {
    std::string got;
    for (int i = 0; i < 300; ++i) {
        got = read_file(path);
        if (got.size() >= size) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return got;
}

TEST(Spooler, JobsReachTheDefaultQueueByteForByte) {
    const char* out = getenv("LEAFTURN_SPOOLER_OUT");
    ASSERT_NE(out, nullptr) << "run through spooler_test.sh";
    unsetenv("LEAFTURN_PRINTER");
    for (auto keys : {std::initializer_list<int>{KEY_RIGHT, 'P'}, std::initializer_list<int>{'!'}}) {
        std::string expected = captured(keys);
        ASSERT_FALSE(expected.empty());
        fresh_program();
        headless::use_real_printer(true);
        for (int k : keys) headless::push_key(k);
        EXPECT_EQ(run_program(), headless::OUT_OF_KEYS);
        EXPECT_EQ(screen_row(2).find("ERROR"), std::string::npos) << "the spooler took the job";
        std::string got = wait_for_job(out, expected.size());
        ASSERT_GE(got.size(), expected.size());
        EXPECT_EQ(got.substr(got.size() - expected.size()), expected);
    }
}

TEST(Spooler, NoSpoolerIsAnErrorShown) {
    setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
    fresh_program();
    headless::use_real_printer(true);
    headless::push_key('P');
    EXPECT_EQ(run_program(), headless::OUT_OF_KEYS) << "a lost job is a message, not an end";
    EXPECT_EQ(screen_row(2).substr(2, 18), "**ERROR PRINTING**");
}

}  // namespace
