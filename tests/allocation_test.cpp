// Every allocation of a whole run fails in turn, in the real terminal
// build: each run must end with status 0 or 1 and the terminal given back,
// never with a crash. The allocator is interposed by a preloaded library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "pty_expect.h"
#include "pty_harness.h"
#include "test_files.h"

namespace {

constexpr int SHARDS = 8;  // CTest runs them side by side

// The same session each time: the list and a choice, a print through a
// command, the export, help, and out.
pty_options session(const std::string& folder, const std::vector<std::string>& extra) {
    pty_options o;
    o.cwd = folder;
    o.env = {"LD_PRELOAD=" FAIL_ALLOC_LIBRARY, "LEAFTURN_PRINTER=|cat >/dev/null"};
    o.env.insert(o.env.end(), extra.begin(), extra.end());
    return o;
}

int run_session(pty_session& s) {
    s.wait_for("ESC=Exit", 0, 2000);
    for (const std::string& k : {keys::F10, keys::DOWN + keys::ENTER, std::string("P$"), keys::F1}) {
        s.send(k);
        s.settle(30);
    }
    for (int esc = 0; esc < 2; ++esc) {
        s.send(keys::ESC);
        s.settle(60);
    }
    return s.wait_exit(5000);
}

class AllocationFailure : public ::testing::TestWithParam<int> {};

TEST_P(AllocationFailure, EachAllocationOfARunFailsInTurn) {
#ifdef LEAFTURN_SANITIZED
    GTEST_SKIP() << "the sanitizers own the allocator; the plain build runs this test";
#endif
    char dir[] = "/tmp/leafturn-alloc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string count_file = std::string(dir) + "/count";
    long total = 0;
    {
        pty_session s(session(dir, {"FAIL_ALLOC_COUNT=" + count_file}));
        ASSERT_EQ(run_session(s), 0) << "the session runs through without a failure";
        total = std::atol(read_file(count_file).c_str());
    }
    ASSERT_GT(total, 50) << "the allocator is interposed";
    for (long n = 1 + GetParam(); n <= total; n += SHARDS) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
        pty_session s(session(dir, {"FAIL_ALLOC_AT=" + std::to_string(n)}));
        int status = run_session(s);
        EXPECT_TRUE(status == 0 || status == 1) << "status " << status << "\n" << s.stderr_text();
        expect_restored(s);
        if (::testing::Test::HasFailure()) break;
    }
    std::string rm = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, AllocationFailure, ::testing::Range(0, SHARDS));

}  // namespace
