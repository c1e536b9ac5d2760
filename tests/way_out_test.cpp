// Every way the program can be ended, stopped or started badly: each signal
// that ends a process, a file-size limit, a stop from outside and the
// continue after it, keys typed right after the last key, and standard
// descriptors closed at start.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pty_expect.h"
#include "pty_harness.h"
#include "test_files.h"

namespace {

TEST(WayOut, EverySignalThatEndsAProcessRestoresTheTerminalFirst) {
    const int signals[] = {SIGTERM, SIGHUP,   SIGINT,  SIGQUIT,  SIGUSR1,   SIGUSR2,  SIGALRM,    SIGVTALRM,
                           SIGPROF, SIGPWR,   SIGIO,   SIGSTKFLT, SIGILL,   SIGTRAP,  SIGABRT,    SIGBUS,
                           SIGFPE,  SIGSEGV,  SIGSYS,  SIGXCPU,  SIGRTMIN, SIGRTMIN + 7, SIGRTMAX};
    for (int sig : signals) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(sig) + " " + strsignal(sig));
        pty_session s;
        ASSERT_TRUE(s.wait_for("The Story So Far", 2));
        s.signal(sig);
        EXPECT_EQ(s.wait_exit(), 128 + sig) << "ended as the signal ends a program";
        expect_restored(s);
    }
}

TEST(WayOut, AFileSizeLimitIsAFailedWriteNotAnEnd) {
    scratch_folder dir;
    pty_options o;
    o.cwd = dir.path;
    o.env = {"LEAFTURN_PRINTER=" + dir.path + "/printer"};
    o.file_size_limit = 16 * 1024;  // the whole manual is twice that
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    s.send("$");
    EXPECT_TRUE(s.wait_for("**ERROR WRITING FILE**", 2)) << s.screen();
    s.send(keys::DOWN);
    EXPECT_TRUE(s.wait_for("The Story So Far", 2)) << "the repaint takes the message away";
    s.send("!");
    EXPECT_TRUE(s.wait_for("**ERROR PRINTING**", 2)) << s.screen();
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0) << "still running, and ESC ends it";
    expect_restored(s);
    struct stat st;
    EXPECT_NE(stat((dir.path + "/DR_VOSK.DOC").c_str(), &st), 0) << "no partial export";
}

// A stop from outside gives the terminal back; the continue takes it again
// and shows the whole picture anew, whatever the shell did meanwhile.
TEST(WayOut, AStopFromOutsideAndTheContinueAfterIt) {
    for (int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(strsignal(stop));
        pty_session s;
        ASSERT_TRUE(s.wait_for("The Story So Far", 2));
        s.send(keys::DOWN);
        ASSERT_TRUE(s.wait_for("nobody in town likes", 4));
        s.settle();
        std::string picture = s.screen();
        struct termios raw = s.modes();
        s.signal(stop);
        ASSERT_TRUE(s.wait_stopped()) << "it stops";
        if (stop == SIGTSTP) expect_restored(s);
        // The shell takes the terminal: its modes, its prompt on the screen.
        struct termios shell = raw;
        shell.c_lflag |= ICANON | ECHO | ISIG;
        s.set_modes(shell);
        s.inject("\033[H\033[2J$ jobs\r\n[1]+  Stopped  leafturn\r\n$ fg\r\n");
        s.signal(SIGCONT);
        EXPECT_TRUE(s.wait_for("The Story So Far", 2)) << s.screen();
        s.settle();
        EXPECT_EQ(s.screen(), picture) << "the whole picture again";
        EXPECT_TRUE(s.alt_screen());
        EXPECT_FALSE(s.cursor_visible());
        EXPECT_FALSE(s.modes().c_lflag & (ICANON | ECHO)) << "raw again";
        s.send(keys::UP);
        EXPECT_TRUE(s.wait_for("Deep beneath the sleepy", 4)) << "the keys work";
        s.send("\x1a");  // Ctrl-Z typed is an ordinary key here
        s.settle();
        EXPECT_EQ(s.wait_exit(200), -1) << "still running";
        s.send(keys::ESC);
        EXPECT_EQ(s.wait_exit(), 0);
        expect_restored(s);
    }
}

// A key typed right after the last one lands while the modes are still the
// program's, so it can neither discard the restoring bytes nor stop them.
TEST(WayOut, KeysTypedRightAfterTheLastKey) {
    const struct {
        const char* name;
        std::string last, next;
        int status;
    } cases[] = {
        {"Ctrl-C after Ctrl-B", "\x02", "\x03", 1},
        {"Ctrl-Z after Ctrl-B", "\x02", "\x1a", 1},
        {"Ctrl-S after Ctrl-B", "\x02", "\x13", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int run = 0; run < 15; ++run) {
            SCOPED_TRACE(run);
            pty_session s;
            ASSERT_TRUE(s.wait_for("The Story So Far", 2));
            s.settle(50);
            s.send(c.last);
            s.send(c.next);
            ASSERT_EQ(s.wait_exit(3000), c.status);
            expect_restored(s);
            if (c.status == 1) {
                EXPECT_NE(s.screen().find("The Story So Far"), std::string::npos) << "the last picture";
            }
        }
    }
}

TEST(WayOut, StartedWithStandardInputAndOutputClosed) {
    scratch_folder dir;
    std::string printer = dir.path + "/printer";
    pty_options o;
    o.close_stdin_stdout = true;
    o.env = {"LEAFTURN_PRINTER=" + printer};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for("The Story So Far", 2));
    // The printer file is opened at the first job; the banner after it goes
    // to standard output, which is /dev/null now, not that file.
    s.send("P");
    s.settle(300);
    s.send("\x01");
    s.settle(100);
    s.send("P");
    s.settle(300);
    s.send(keys::DOWN);
    EXPECT_TRUE(s.wait_for("nobody in town likes", 4)) << "keys come from the terminal";
    s.send(keys::ESC);
    EXPECT_EQ(s.wait_exit(), 0);
    std::string printed = read_file(printer);
    std::string job = printed.substr(0, printed.size() / 2);
    EXPECT_EQ(job.rfind("\r\n\r\n   :: THE STORY SO FAR ::", 0), 0u);
    EXPECT_EQ(printed, job + job) << "two jobs and nothing else";
    EXPECT_EQ(printed.find("LEAFTURN version"), std::string::npos);
}

}  // namespace
