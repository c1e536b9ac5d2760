// Printing and export, byte for byte, against a rendering written here from
// the layout rules; the error messages; the printer setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "browser/print.h"
#include "browser/viewer.h"
#include "manual/manual.h"
#include "manual_fixture.h"
#include "program.h"
#include "window/keys.h"

#include "test_files.h"

namespace {

// Presses the print and export keys in the program on a headless console and compares the bytes
// that come out with what render produces. render takes topics that all_topics reads from the same
// block the program is given, so both sides start from equal text. Printer output goes to a
// capture unless a test sets real_printer_. Exports land in the current directory, so each test
// works in a temporary one and goes back afterwards.
const std::string BANNER =
    "\r\n" + std::string(34, ' ') + "DR. VOSK\r\n" + std::string(32, ' ') + "version 1.35\r\n" +
    std::string(27, ' ') + "The Electronic Handbook\r\n" + std::string(18, ' ') +
    "Written by the Dr. Vosk development team\r\n";

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The layout rules: headings move to a new page above line 55, a page ends
// when a text line brings the count to 64, a header takes 3 lines.
std::string render(const std::vector<std::pair<std::string, std::vector<std::string>>>& topics, bool whole,
                   bool paged) {
    std::string out;
    // The line count decides about page breaks and nothing else, so in unpaged output it runs
    // along without effect.
    int line = 0, page = 1;
    auto page_break = [&] {
        // page goes up before it is printed, so the first header says Page 2; page 1 has none.
        if (paged) out += "\f\n" + std::string(71, ' ') + "Page " + std::to_string(++page) + "\r\n\n";
        line = 3;
    };
    if (whole) {
        out += BANNER;
        line = 5;
    }
    for (const auto& [title, lines] : topics) {
        // A heading takes 4 lines: at 55 it ends at 59 and stays, at 56 it moves to a new page.
        if (line > 55) page_break();
        out += "\r\n\r\n   :: " + upper(title) + " ::\r\n\r\n";
        line += 4;
        for (const auto& l : lines) {
            out += "   " + l + "\r\n";
            // The count cannot jump over 64: a heading leaves it at 59 at most, and lines add one
            // at a time. A break on the very last line leaves a page with a header alone.
            if (++line == 64) page_break();
        }
    }
    if (paged) out += "\f";
    return out;
}

std::vector<std::pair<std::string, std::vector<std::string>>> all_topics(const uint8_t* block) {
    std::vector<std::pair<std::string, std::vector<std::string>>> topics;
    int n = block[0] | block[1] << 8;
    for (int t = 1; t <= n; ++t) topics.emplace_back(block_title(block, t), block_lines(block, t));
    return topics;
}

class Printing : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // An array rather than a pointer to the literal, because mkdtemp writes the final name
        // into it.
        char dir[] = "/tmp/leafturn-print-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
        ASSERT_EQ(chdir(dir), 0);
        unsetenv("LEAFTURN_PRINTER");
    }
    void TearDown() override {
        // Also needed within a test: one of them calls TearDown and SetUp between its cases on the
        // same object.
        real_printer_ = false;
        headless::use_real_printer(false);
        unsetenv("LEAFTURN_PRINTER");
        // The directory is left before it is removed, and the next test finds the old working
        // directory.
        EXPECT_EQ(chdir(old_cwd_), 0);
        std::string rm = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(rm.c_str()), 0);
    }
    // A failed print or export is a message, never an end of the program.
    void run_keys(const std::vector<int>& keys, const uint8_t* manual = manual_data) {
        EXPECT_EQ(::run_keys(keys, {25, 80, manual, real_printer_}), headless::OUT_OF_KEYS)
            << "the program ended before its keys ran out";
    }
    std::string dir_;
    char old_cwd_[4096];
    bool real_printer_ = false;  // LEAFTURN_PRINTER or the spooler, not the capture
};

TEST_F(Printing, PrintOnTheHelpTopicInFull) {
    run_keys({KEY_F1, 'P'});
    std::string expected = "\r\n\r\n   :: HELP: HOW TO USE THIS PROGRAM ::\r\n\r\n";
    // help_text has no topic count in front, so block_lines cannot read it.
    for (const char* p = help_text; static_cast<uint8_t>(*p) != TOPIC_END; next_line(p))
        expected += std::string("   ") + p + "\r\n";
    expected += "\f";
    EXPECT_EQ(headless::printer_bytes(), expected);
    // 46 bytes of heading; 18 lines with three blanks and a two-byte line end, 5 each; the text
    // without its 18 zero bytes; one form feed. That is 46 + 90 + 746 + 1 = 883.
    EXPECT_EQ(headless::printer_bytes().size(), 46u + 18 * 5 + (764 - 18) + 1);
}

TEST_F(Printing, ATopicPrintsFromItsFirstLineWhereverTheViewStands) {
    std::string unscrolled = render({{block_title(manual_data, 9), block_lines(manual_data, 9)}}, false, true);
    for (std::vector<int> keys : {std::vector<int>{'P'}, std::vector<int>{KEY_PGDN, KEY_DOWN, 'P'},
                                  std::vector<int>{KEY_END, 'p'}}) {
        // Eight steps right from topic 1, where the program starts, lead to topic 9.
        keys.insert(keys.begin(), 8, KEY_RIGHT);
        run_keys(keys);
        EXPECT_EQ(headless::printer_bytes(), unscrolled);
        viewer_state* s = top_viewer();
        EXPECT_EQ(s->current_topic, 9) << "printing changes nothing in the view";
    }
    // 88 lines: the page ends after the 60th, so its first header shows page 2.
    EXPECT_NE(unscrolled.find("\f\n" + std::string(71, ' ') + "Page 2\r\n\n"), std::string::npos);
    EXPECT_EQ(unscrolled.find("Page 3"), std::string::npos);
    EXPECT_EQ(unscrolled.substr(0, 4), "\r\n\r\n") << "no banner, no header first";
}

TEST_F(Printing, TheWholeManualPrintedAndExported) {
    run_keys({KEY_RIGHT, '!'});
    std::string printed = headless::printer_bytes();
    EXPECT_EQ(printed, render(all_topics(manual_data), true, true));
    EXPECT_EQ(printed.substr(0, BANNER.size()), BANNER);
    EXPECT_EQ(printed.back(), '\f');

    // A new run starts with an empty capture, so the check at the end sees this run alone.
    run_keys({'$'});
    std::string file = read_file("DR_VOSK.DOC");
    EXPECT_EQ(file, render(all_topics(manual_data), true, false));
    EXPECT_EQ(file.find('\f'), std::string::npos) << "no byte 12 in the file";
    // The file is the printout without its page headers and closing form feed.
    EXPECT_EQ(file, without_page_headers(printed));
    EXPECT_EQ(headless::printer_bytes(), "") << "$ prints nothing";
}

// The banner as printed: a blank line, then four lines centred in 77 columns.
TEST_F(Printing, BannerLinesAreCentredIn77Columns) {
    run_keys({'!'});
    std::istringstream lines(headless::printer_bytes());
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "\r");
    for (int i = 0; i < 4 && std::getline(lines, line); ++i) {
        ASSERT_EQ(line.back(), '\r');
        std::string text = line.substr(0, line.size() - 1);
        size_t blanks = text.find_first_not_of(' ');
        ASSERT_NE(blanks, std::string::npos) << "line " << i + 2 << " is blank";
        // For DR. VOSK, 8 characters: (77 - 8) / 2 = 34 blanks, with the half dropped.
        EXPECT_EQ(blanks, (77 - (text.size() - blanks)) / 2) << text;
    }
}

TEST_F(Printing, PageBreaksAtTheBounds) {
    // A topic of 60 lines brings the counter to 64 on its last line: the job
    // ends with a page that holds only its header.
    std::vector<uint8_t> sixty = make_manual({{"Full page", std::vector<std::string>(60, "x")}, {"Two", {"y"}}});
    run_keys({'P'}, sixty.data());
    std::string out = headless::printer_bytes();
    // The heading's 4 lines and 60 lines of text make exactly 64.
    std::string tail = "   x\r\n\f\n" + std::string(71, ' ') + "Page 2\r\n\n\f";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(out, render({all_topics(sixty.data())[0]}, false, true));

    // Banner 5, heading 4, 47 lines: 56, so the next heading starts a page,
    // and after the header the counter is 3, the heading ends at 7.
    std::vector<uint8_t> push = make_manual({{"First", std::vector<std::string>(47, "a")},
                                             {"Second", std::vector<std::string>(57, "b")},
                                             {"third", {"c"}}});
    run_keys({'!'}, push.data());
    out = headless::printer_bytes();
    std::string moved = "   a\r\n\f\n" + std::string(71, ' ') + "Page 2\r\n\n\r\n\r\n   :: SECOND ::";
    EXPECT_NE(out.find(moved), std::string::npos);
    EXPECT_NE(out.find("   b\r\n\f\n" + std::string(71, ' ') + "Page 3\r\n\n\r\n\r\n   :: THIRD ::"),
              std::string::npos)
        << "7 + 57 = 64 ends page 2 on the last line of Second";
    EXPECT_EQ(out, render(all_topics(push.data()), true, true));

    // 46 lines leave the counter at 55: the next heading stays on the page.
    std::vector<uint8_t> stay = make_manual({{"First", std::vector<std::string>(46, "a")}, {"Second", {"b"}}});
    run_keys({'$'}, stay.data());
    EXPECT_EQ(read_file("DR_VOSK.DOC"), render(all_topics(stay.data()), true, false));
    run_keys({'!'}, stay.data());
    // Second ends at 55 + 4 + 1 = 60, below 64, so there is no page header at all.
    EXPECT_EQ(headless::printer_bytes().find("Page"), std::string::npos);
}

TEST_F(Printing, LowerCaseTitlesPrintInCapitalsAndStayOnScreen) {
    std::vector<uint8_t> manual = make_manual({{"mixed Case title 42", {"text"}}, {"two", {"x"}}});
    run_keys({'p'}, manual.data());
    EXPECT_NE(headless::printer_bytes().find("   :: MIXED CASE TITLE 42 ::\r\n"), std::string::npos);
    // The capitals are for the printout alone; the title on the screen keeps its own letters.
    EXPECT_EQ(screen_row(2).substr(2, 19), "mixed Case title 42");
}

TEST_F(Printing, ExportRewritesTheFileEachTime) {
    {
        std::ofstream old("DR_VOSK.DOC", std::ios::binary);
        // Longer than the whole export, so a file that was not cut would still end in z. The
        // second $ would double a file that was appended to.
        old << std::string(100000, 'z');
    }
    run_keys({'$', '$'});
    EXPECT_EQ(read_file("DR_VOSK.DOC"), render(all_topics(manual_data), true, false));
}

// ---- errors: the message in the title row, in palette entry 16, until the
// next repaint; the program goes on.
struct error_case {
    const char* name;
    std::function<void()> arrange;
    int key;
    const char* message;
};

// The printing message is padded with blanks to the file message's length.
const char PRINTING[] = "**ERROR PRINTING**    ";

TEST_F(Printing, ErrorsAreShownAndTheProgramGoesOn) {
    // The failures come at different points. A directory or a missing folder cannot be opened for
    // writing, /dev/full opens but takes no bytes, true exits with 0 without reading its input,
    // and the cat command reads everything and tells of its failure in the exit status alone.
    const error_case cases[] = {
        {"the file is a directory", [] { ASSERT_EQ(mkdir("DR_VOSK.DOC", 0755), 0); }, '$', "**ERROR WRITING FILE**"},
        {"the printer is a directory", [] { setenv("LEAFTURN_PRINTER", "/tmp", 1); }, 'P', PRINTING},
        {"the printer's folder is missing", [] { setenv("LEAFTURN_PRINTER", "/nonexistent/printer", 1); }, '!',
         PRINTING},
        {"the printer is full", [] { setenv("LEAFTURN_PRINTER", "/dev/full", 1); }, 'p', PRINTING},
        {"the printer is a FIFO nobody reads",
         [] {
             // Opening a FIFO for writing normally waits for a reader, and a program that did so
             // would hang here.
             ASSERT_EQ(mkfifo("fifo", 0600), 0);
             setenv("LEAFTURN_PRINTER", "fifo", 1);
         },
         '!', PRINTING},
        {"the command reads nothing", [] { setenv("LEAFTURN_PRINTER", "|true", 1); }, 'P', PRINTING},
        {"the command fails", [] { setenv("LEAFTURN_PRINTER", "|cat >/dev/null; exit 3", 1); }, 'P', PRINTING},
        {"the command does not exist", [] { setenv("LEAFTURN_PRINTER", "|no-such-command-here", 1); }, '!',
         PRINTING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case: the folder made in the place of DR_VOSK.DOC and the
        // printer setting must not reach the next one. real_printer_ is cleared here too, so it is
        // set again below.
        TearDown();
        SetUp();
        c.arrange();
        real_printer_ = true;
        run_keys({c.key});
        std::string message = c.message;
        EXPECT_EQ(screen_row(2).substr(2, message.size()), message);
        EXPECT_EQ(headless::attr_at(2, 2), 0x1C);
        EXPECT_EQ(headless::attr_at(2 + static_cast<int>(message.size()), 2), 0x3A) << "only the message's cells";
        // the next key still works
        run_keys({c.key, KEY_DOWN});
        EXPECT_EQ(screen_row(2).substr(2, 16), "The Story So Far") << "the repaint removes it";
    }
}

TEST_F(Printing, OneMessageLeavesNothingOfTheOther) {
    ASSERT_EQ(mkdir("DR_VOSK.DOC", 0755), 0);
    setenv("LEAFTURN_PRINTER", "/nonexistent/printer", 1);
    real_printer_ = true;
    run_keys({'$', 'P'});
    // 18 characters and 4 blanks match the 22 of the file message, so the shorter text covers the
    // longer one.
    EXPECT_EQ(screen_row(2).substr(2, 24), std::string(PRINTING) + "  ");
    for (int col = 2; col < 24; ++col) EXPECT_EQ(headless::attr_at(col, 2), 0x1C) << col;
    run_keys({'P', '$'});
    EXPECT_EQ(screen_row(2).substr(2, 22), "**ERROR WRITING FILE**");
}

TEST_F(Printing, APrinterFileGetsJobAfterJob) {
    std::string path = dir_ + "/printer.out";
    {
        std::ofstream before(path, std::ios::binary);
        before << "earlier\n";
    }
    setenv("LEAFTURN_PRINTER", path.c_str(), 1);
    real_printer_ = true;
    run_keys({KEY_F1, 'P', KEY_ESC, 'p'});
    // The heading and the form feed come from render without lines; the help lines then go in
    // before that last byte. With 4 + 18 = 22 lines no page break is due.
    std::string help_job = render({{help_title, {}}}, false, true);
    std::string help_lines;
    for (const char* p = help_text; static_cast<uint8_t>(*p) != TOPIC_END; next_line(p))
        help_lines += std::string("   ") + p + "\r\n";
    help_job.insert(help_job.size() - 1, help_lines);
    std::string topic_job = render({all_topics(manual_data)[0]}, false, true);
    EXPECT_EQ(read_file(path), "earlier\n" + help_job + topic_job);
    EXPECT_EQ(screen_row(2).find("ERROR"), std::string::npos);
}

TEST_F(Printing, APrinterCommandGetsEachJobOnItsInput) {
    std::string path = dir_ + "/piped.out";
    // The command is started for each job, so > would leave the last job alone; >> keeps both.
    std::string command = "|cat >> '" + path + "'";
    setenv("LEAFTURN_PRINTER", command.c_str(), 1);
    real_printer_ = true;
    run_keys({'!', 'P'});
    EXPECT_EQ(read_file(path), render(all_topics(manual_data), true, true) +
                                   render({all_topics(manual_data)[0]}, false, true));
    EXPECT_EQ(screen_row(2).find("ERROR"), std::string::npos);
}

}  // namespace
