// The export replaces DR_VOSK.DOC as a whole or not at all: links of that
// name are replaced, never followed; what is not a file is refused; a full
// disk leaves the earlier export as it was; no temporary file stays behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "program.h"
#include "test_files.h"

namespace {

// Presses $ in the program and compares what then stands in the current folder with a known good
// export. The fixture moves the process into a fresh folder under /tmp, so the relative names used
// by the helpers and cases all land there. It makes one good export, keeps its bytes and deletes
// the file before a test arranges its own starting state. Each test then checks the error line on
// the screen, the bytes or type of what has the name, or the list of entries. Working folder,
// umask, file-size limit and signal handler belong to the whole process, so whatever is changed
// has to be put back.
const char DOC[] = "DR_VOSK.DOC";
const char ERROR[] = "**ERROR WRITING FILE**";

// Truncates what is there and follows a link, unlike the export under test. The stream closes on
// return, so the bytes are in the file before the next step.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A folder that cannot be opened gives an empty set, which fails a comparison with expected names
// instead of crashing.
std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> names;
    DIR* d = opendir(folder.c_str());
    for (dirent* e = d ? readdir(d) : nullptr; e != nullptr; e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    if (d) closedir(d);
    return names;
}

// lstat looks at the name itself, so a link to a regular file gives false here.
bool is_regular(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

class Export : public ::testing::Test {
protected:
    void SetUp() override {
        // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over
        // the X's.
        char dir[] = "/tmp/leafturn-export-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // getcwd returns the buffer it was given on success and null on failure. This must come
        // before the chdir, or TearDown could not go back.
        ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
        ASSERT_EQ(chdir(dir), 0);
        // What a good export holds, made once in a folder of its own.
        ASSERT_EQ(run_keys({'$'}), headless::OUT_OF_KEYS);
        good_ = read_file(DOC);
        ASSERT_GT(good_.size(), 30000u);
        // Each test starts with an empty folder; the good bytes live on only in good_.
        ASSERT_EQ(unlink(DOC), 0);
    }
    void TearDown() override {
        // Leaving the folder first keeps the process from standing in a deleted one, and lets a
        // following SetUp record the right starting folder.
        EXPECT_EQ(chdir(old_cwd_), 0);
        std::string rm = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(rm.c_str()), 0);
    }
    // Runs $ and says whether the viewer showed the file error.
    bool export_shows_error() {
        EXPECT_EQ(run_keys({'$'}), headless::OUT_OF_KEYS);
        // sizeof counts the terminating zero, so 23 - 1 = 22 characters are compared, from the
        // third character of the row.
        return screen_row(2).substr(2, sizeof ERROR - 1) == ERROR;
    }
    std::string dir_;
    std::string good_;
    char old_cwd_[4096];
};

TEST_F(Export, WhatStandsUnderTheNameBeforehand) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool error;
        std::set<std::string> left;  // the folder's entries afterwards
        std::function<void(const std::string& good)> check;
    } cases[] = {
        {"nothing", [] {}, false, {DOC}, [](const std::string& good) { EXPECT_EQ(read_file(DOC), good); }},
        {"an earlier export", [] { write_file(DOC, "earlier"); }, false, {DOC},
         [](const std::string& good) { EXPECT_EQ(read_file(DOC), good); }},
        {"a link to another file",
         [] {
             write_file("precious.txt", "the user's own words");
             ASSERT_EQ(symlink("precious.txt", DOC), 0);
         },
         false, {DOC, "precious.txt"},
         [](const std::string& good) {
             EXPECT_EQ(read_file("precious.txt"), "the user's own words") << "the link is not followed";
             EXPECT_TRUE(is_regular(DOC)) << "the link is replaced by the file";
             EXPECT_EQ(read_file(DOC), good);
         }},
        {"a dangling link", [] { ASSERT_EQ(symlink("nowhere.txt", DOC), 0); }, false, {DOC},
         [](const std::string& good) {
             EXPECT_TRUE(is_regular(DOC));
             EXPECT_EQ(read_file(DOC), good);
         }},
        {"a hard link",
         [] {
             write_file(DOC, "earlier export");
             // Both names now share one inode, so an export written into the existing file would
             // change other-name.txt too.
             ASSERT_EQ(link(DOC, "other-name.txt"), 0);
         },
         false, {DOC, "other-name.txt"},
         [](const std::string& good) {
             EXPECT_EQ(read_file("other-name.txt"), "earlier export") << "the other name keeps its bytes";
             EXPECT_EQ(read_file(DOC), good);
         }},
        {"a folder", [] { ASSERT_EQ(mkdir(DOC, 0755), 0); }, true, {DOC},
         [](const std::string&) {
             struct stat st;
             EXPECT_TRUE(stat(DOC, &st) == 0 && S_ISDIR(st.st_mode));
         }},
        {"a FIFO", [] { ASSERT_EQ(mkfifo(DOC, 0600), 0); }, true, {DOC},
         [](const std::string&) {
             // Only the type is looked up: opening a FIFO that has no other end open would block
             // the test.
             struct stat st;
             EXPECT_TRUE(lstat(DOC, &st) == 0 && S_ISFIFO(st.st_mode)) << "refused at once, not opened";
         }},
        {"a read-only file", [] { write_file(DOC, "kept"), chmod(DOC, 0444); }, geteuid() != 0, {DOC},
         [](const std::string& good) {
             // Only what could have been opened for writing is replaced; root may write it.
             EXPECT_EQ(read_file(DOC), geteuid() != 0 ? "kept" : good);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once per test, not per case, so the folder is renewed by hand.
        // The framework's own TearDown then removes the last case's folder.
        TearDown();
        SetUp();
        c.arrange();
        EXPECT_EQ(export_shows_error(), c.error);
        EXPECT_EQ(entries("."), c.left) << "no temporary file left behind";
        c.check(good_);
    }
}

TEST_F(Export, TheNewFileHasTheUsualPermissions) {
    for (mode_t mask : {022, 077}) {
        SCOPED_TRACE(mask);
        mode_t old = umask(mask);
        // The second round would otherwise find the first round's file, and the mode of a newly
        // created one would go untested.
        unlink(DOC);
        EXPECT_FALSE(export_shows_error());
        umask(old);
        struct stat st;
        ASSERT_EQ(stat(DOC, &st), 0);
        // Mask 022 gives 0644 and mask 077 gives 0600.
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
}

// A small file system where one can be mounted here, else a file-size limit.
TEST_F(Export, AFullDiskKeepsTheEarlierExportWhole) {
    std::string folder = dir_ + "/small";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Room for the earlier export and half of a new one.
    std::string size = "size=" + std::to_string(good_.size() * 3 / 2);
    // Mounting needs privileges; without them the plain folder is used and the file-size limit
    // below stands in for the full disk.
    bool mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) == 0;
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // Written before the limit is set, since these more than 30000 bytes would not fit under it.
    write_file(DOC, good_);  // the earlier export, and room for little more
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // By default this signal ends the process; ignored, the write past the limit fails with an
    // error the program can report.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    if (!mounted) {
        // 16384 bytes is below the 30000 that SetUp demands of a good export. Only the soft limit
        // drops, so it can be raised again without privileges.
        struct rlimit small = {16 * 1024, old_limit.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    // The result is held until limit and handler are restored, so that the checks run under normal
    // conditions.
    bool error = export_shows_error();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(error);
    EXPECT_EQ(read_file(DOC), good_) << "the earlier export is kept whole";
    EXPECT_EQ(entries("."), std::set<std::string>{DOC}) << "no temporary file left behind";
    // A file system that is some process's working folder is busy and cannot be unmounted.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    if (mounted) {
        EXPECT_EQ(umount(folder.c_str()), 0);
    }
}

}  // namespace
