// The printer stream: which printer a job goes to, and the job gathered
// for it. By default each job goes to the user's print spooler;
// LEAFTURN_PRINTER names a file or device, or with a leading "|" a command
// that takes each job on its standard input (print_job.cpp hands it over).
// No printer can hold the program for longer than JOB_WAIT_MS: a device or
// FIFO that takes nothing for that long loses the job, a command still busy
// then is left to finish.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "console.h"
#include "bounded_io.h"
#include "print_job.h"
#include "streams_internal.h"

namespace con {

namespace {

constexpr int JOB_WAIT_MS = 3000;         // the longest a job may hold the viewer
constexpr size_t JOB_FIRST_SIZE = 65536;  // the job buffer's first allocation

enum class printer_kind : uint8_t { unchosen, capture, path, command, spool };

struct printer_record {
    printer_kind kind;
    int fd;            // the printer file or device (path kind)
    bool failed;       // this job is lost: the rest of it is not tried
    printer_sink sink;
    // A spool or command job, handed over when it ends.
    char* job;
    size_t job_size, job_capacity;
};

printer_record printer_state = {printer_kind::unchosen, -1, false, nullptr, nullptr, 0, 0};
stream printer_stream;  // zero, so that it takes no page of the program's file; set when asked for

void job_append(const uint8_t* bytes, size_t n) {
    printer_record& p = printer_state;
    if (p.job_size + n > p.job_capacity) {
        size_t capacity = p.job_capacity ? p.job_capacity : JOB_FIRST_SIZE;
        while (p.job_size + n > capacity) capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(p.job, capacity));
        if (grown == nullptr) {
            p.failed = true;  // memory ran out: the job is incomplete
            return;
        }
        p.job = grown;
        p.job_capacity = capacity;
    }
    memcpy(p.job + p.job_size, bytes, n);
    p.job_size += n;
}

void printer_choose() {
    printer_record& p = printer_state;
    if (p.sink != nullptr) {
        p.kind = printer_kind::capture;
        return;
    }
    const char* setting = getenv("LEAFTURN_PRINTER");
    if (setting == nullptr || setting[0] == '\0') {
        p.kind = printer_kind::spool;
    } else if (setting[0] == '|') {
        p.kind = printer_kind::command;
    } else {
        // Appending, so that successive jobs follow each other; without
        // waiting, so that a FIFO nobody reads is a failed job, not a hang.
        p.fd = ::open(setting, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
        if (p.fd < 0) {
            p.failed = true;  // not tried again until the next job
            return;
        }
        p.kind = printer_kind::path;
    }
}

}  // namespace

void printer_write(const uint8_t* data, size_t size) {
    printer_record& p = printer_state;
    if (p.failed) return;
    if (p.kind == printer_kind::unchosen) printer_choose();
    if (p.failed) return;
    switch (p.kind) {
    case printer_kind::unchosen: break;
    case printer_kind::capture: p.sink(data, size); break;
    case printer_kind::path:
        if (!write_fd(p.fd, data, size, JOB_WAIT_MS)) p.failed = true;
        break;
    case printer_kind::command:
    case printer_kind::spool: job_append(data, size); break;
    }
}

stream* printer() {
    printer_stream.fd = -1;
    printer_stream.is_printer = true;
    return &printer_stream;
}

bool printer_job_end() {
    printer_record& p = printer_state;
    bool ok = !p.failed;
    if (ok && (p.kind == printer_kind::command || p.kind == printer_kind::spool)) {
        const char* command = p.kind == printer_kind::command ? getenv("LEAFTURN_PRINTER") + 1 : nullptr;
        ok = hand_over_job(p.job, p.job_size, command, JOB_WAIT_MS);
    }
    p.job_size = 0;
    // A file or device that lost a job is opened anew for the next one; a
    // spool or command setting is read again at every job.
    if (!ok || p.kind != printer_kind::path) printer_reset();
    p.failed = false;
    return ok;
}

void printer_capture(printer_sink sink) {
    printer_state.sink = sink;
    printer_reset();
}

void printer_reset() {
    printer_record& p = printer_state;
    if (p.fd >= 0) ::close(p.fd);
    p.fd = -1;
    p.failed = false;
    p.kind = printer_kind::unchosen;
    p.job_size = 0;
}

}  // namespace con
