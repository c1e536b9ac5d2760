// Preloaded into the program by a test: the FAIL_ALLOC_AT-th allocation of
// the run fails (malloc, calloc, realloc and the aligned forms), and the
// number of allocations seen is written to FAIL_ALLOC_COUNT at exit.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

long seen = 0;
long fail_at = -1;  // -1: never
char count_path[4096];

bool fails() {
    if (++seen != fail_at) return false;
    errno = ENOMEM;
    return true;
}

// The settings are read once and taken out of the environment, so that
// the programs this one starts (a print command) run as usual.
__attribute__((constructor)) void read_settings() {
    const char* at = getenv("FAIL_ALLOC_AT");
    if (at != nullptr) fail_at = atol(at);
    const char* path = getenv("FAIL_ALLOC_COUNT");
    if (path != nullptr) snprintf(count_path, sizeof count_path, "%s", path);
    unsetenv("FAIL_ALLOC_AT");
    unsetenv("FAIL_ALLOC_COUNT");
    unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) void report() {
    if (count_path[0] == '\0') return;
    int fd = open(count_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    char text[32];
    int n = snprintf(text, sizeof text, "%ld\n", seen);
    if (write(fd, text, static_cast<size_t>(n)) < 0) {
    }
    close(fd);
}

}  // namespace

extern "C" {
void* malloc(size_t n) { return fails() ? nullptr : __libc_malloc(n); }
void* calloc(size_t a, size_t b) { return fails() ? nullptr : __libc_calloc(a, b); }
void* realloc(void* p, size_t n) { return fails() ? nullptr : __libc_realloc(p, n); }
void* memalign(size_t a, size_t n) { return fails() ? nullptr : __libc_memalign(a, n); }
void* aligned_alloc(size_t a, size_t n) { return fails() ? nullptr : __libc_memalign(a, n); }
int posix_memalign(void** out, size_t a, size_t n) {
    if (fails()) return ENOMEM;
    *out = __libc_memalign(a, n);
    return *out == nullptr ? ENOMEM : 0;
}
}
