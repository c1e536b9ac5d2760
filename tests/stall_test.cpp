// Readers that stop reading and printers that never answer: none may hold
// the program for good. A terminating signal ends it while any write
// waits; Ctrl-B and ESC still work while a printer or a pipe waits.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pty_expect.h"
#include "pty_harness.h"
#include "test_files.h"

namespace {

// A FIFO with a reader that holds it open and never reads, and a pipe
// buffer of one page, so that the first whole-manual job fills it.
struct stalled_fifo {
    std::string path;
    int reader = -1;
    explicit stalled_fifo(const std::string& folder) : path(folder + "/printer") {
        if (mkfifo(path.c_str(), 0600) != 0) return;
        reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        fcntl(reader, F_SETPIPE_SZ, 4096);
    }
    ~stalled_fifo() {
        if (reader >= 0) close(reader);
    }
};

// A program on its first screen whose printer is such a FIFO.
struct stalled_printer {
    scratch_folder dir;
    stalled_fifo fifo{dir.path};
    pty_session s{printing_to(fifo.path)};
    static pty_options printing_to(const std::string& path) {
        pty_options o;
        o.env = {"LEAFTURN_PRINTER=" + path};
        return o;
    }
    bool ready() { return fifo.reader >= 0 && s.wait_for("The Story So Far", 2); }
};

TEST(Stall, ATerminalThatStopsReadingStillEndsOnASignal) {
    pty_session s;
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    // Screens of output that nobody takes, until the program's write waits;
    // a pause between keys makes each one a screen of its own.
    for (int i = 0; i < 300; ++i) {
        s.send(i % 2 ? keys::PGUP : keys::PGDN);
        usleep(3000);
    }
    usleep(300000);
    EXPECT_EQ(s.wait_exit_unread(100), -1) << "still running, its write waiting";
    long t0 = now_ms();
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit_unread(5000), 128 + SIGTERM) << "ended without a reader";
    EXPECT_LT(now_ms() - t0, 4000);
    struct termios t = s.modes();
    EXPECT_TRUE(t.c_lflag & ICANON) << "the modes are given back all the same";
}

TEST(Stall, APrinterFifoWithNoReaderIsAFailedJobAtOnce) {
    scratch_folder dir;
    std::string fifo = dir.path + "/printer";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pty_options o;
    o.env = {"LEAFTURN_PRINTER=" + fifo};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    for (const char* key : {"P", "!"}) {
        SCOPED_TRACE(key);
        long t0 = now_ms();
        s.send(key);
        EXPECT_TRUE(s.wait_for("**ERROR PRINTING**", 2, 1000)) << s.screen();
        EXPECT_LT(now_ms() - t0, 1000);
        s.send(keys::RIGHT + keys::LEFT);
        EXPECT_TRUE(s.wait_for("The Story So Far", 2));
    }
    s.send("\x02");
    EXPECT_EQ(s.wait_exit(), 1);
}

// While a job waits for a printer that takes nothing, every way out works.
TEST(Stall, APrinterFifoWhoseReaderStalls) {
    const struct {
        const char* name;
        int signal;       // sent during the wait, or 0
        std::string key;  // typed during the wait
        int status;
        int within_ms;
    } cases[] = {
        {"SIGTERM during the wait", SIGTERM, "", 128 + SIGTERM, 1500},
        {"Ctrl-B during the wait", 0, "\x02", 1, 1500},
        {"ESC typed during the wait acts after it", 0, keys::ESC, 0, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stalled_printer p;
        ASSERT_TRUE(p.ready());
        pty_session& s = p.s;
        s.send("!");
        s.settle(300);
        EXPECT_EQ(s.wait_exit(10), -1) << "waiting for the printer";
        long t0 = now_ms();
        if (c.signal) s.signal(c.signal);
        if (!c.key.empty()) s.send(c.key);
        EXPECT_EQ(s.wait_exit(8000), c.status);
        EXPECT_LT(now_ms() - t0, c.within_ms);
        expect_restored(s);
    }
}

TEST(Stall, AStalledPrinterFifoLosesTheJobAfterTheWait) {
    stalled_printer p;
    ASSERT_TRUE(p.ready());
    pty_session& s = p.s;
    s.send("!");
    EXPECT_TRUE(s.wait_for("**ERROR PRINTING**", 2, 6000)) << s.screen();
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Stall, TheBannerToAFullPipeDoesNotHoldTheViewer) {
    pty_options o;
    o.stdout_full_pipe = true;
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send("\x01");
    s.send(keys::DOWN);
    EXPECT_TRUE(s.wait_for("nobody in town likes", 4, 2000)) << "the next key works at once";
    EXPECT_EQ(s.row(0).find("LEAFTURN"), std::string::npos) << "the banner is not on the screen";
    long t0 = now_ms();
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_LT(now_ms() - t0, 2000) << "the way out does not wait for the reader for long";
}

// The process's children that have ended and wait to be reaped.
int zombie_children(pid_t parent) {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    for (dirent* e = proc ? readdir(proc) : nullptr; e != nullptr; e = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state == 'Z')
            ++zombies;
    }
    if (proc) closedir(proc);
    return zombies;
}

TEST(Stall, APrintCommandThatNeverFinishes) {
    const struct {
        const char* name;
        const char* command;
        int signal;       // sent during the wait, or 0
        std::string key;  // typed during the wait
        int status;
    } cases[] = {
        {"Ctrl-B during the wait", "|sleep 100", 0, "\x02", 1},
        {"SIGTERM to a command that ignores it", "|trap '' TERM; sleep 100", SIGTERM, "", 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pty_options o;
        o.env = {std::string("LEAFTURN_PRINTER=") + c.command};
        pty_session s(o);
        ASSERT_TRUE(s.wait_for("The Story So Far", 2));
        s.send("P");
        s.settle(300);
        long t0 = now_ms();
        if (c.signal) s.signal(c.signal);
        if (!c.key.empty()) s.send(c.key);
        EXPECT_EQ(s.wait_exit(3000), c.status);
        EXPECT_LT(now_ms() - t0, 1500) << "at once, not after the command";
        expect_restored(s);
    }
}

TEST(Stall, ABusyPrintCommandIsLeftToFinishAndReaped) {
    pty_options o;
    o.env = {"LEAFTURN_PRINTER=|cat >/dev/null; sleep 5"};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    long t0 = now_ms();
    s.send("P");
    s.send(keys::DOWN);
    ASSERT_TRUE(s.wait_for("nobody in town likes", 4, 6000)) << "the viewer goes on after the wait";
    long waited = now_ms() - t0;
    EXPECT_GE(waited, 2500) << "it waited for the command first";
    EXPECT_LT(waited, 4500);
    EXPECT_EQ(s.screen().find("ERROR"), std::string::npos) << "a job handed over is no error";
    s.settle(3000);  // the command has ended now
    EXPECT_EQ(zombie_children(s.pid()), 0) << "and was reaped";
    s.send("P");  // a second job while nothing is left over
    s.send(keys::ESC);
    t0 = now_ms();
    EXPECT_EQ(s.wait_exit(8000), 0);
    EXPECT_LT(now_ms() - t0, 6000);
}

TEST(Stall, TheWayOutDoesNotWaitForACommandStillRunning) {
    pty_options o;
    o.env = {"LEAFTURN_PRINTER=|cat >/dev/null; sleep 100"};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send("P");
    s.send(keys::ESC);
    long t0 = now_ms();
    EXPECT_EQ(s.wait_exit(8000), 0);
    EXPECT_LT(now_ms() - t0, 4500) << "after the job's wait, not after the command";
}

}  // namespace
