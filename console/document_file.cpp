// The document file. It is written as a new file beside the old one and
// renamed over it only when every byte is written and closed, so that a
// full disk or a link of that name never costs the user an earlier file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"
#include "streams_internal.h"

namespace con {
namespace {

constexpr int NAME_TRIES = 100;  // fresh names tried before giving up

// A name that may be replaced: none yet, a link (replaced, never
// followed), or a regular file the user may write (as a truncation
// would have needed). Folders, FIFOs, devices and sockets are refused.
bool replaceable(const char* name) {
    struct stat st;
    if (lstat(name, &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return true;
    return S_ISREG(st.st_mode) && faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0;
}

// ".NAME.xxxxxx" in name's folder, created here and nowhere else.
int open_temporary(const char* name, char* temp, size_t size) {
    const char* slash = strrchr(name, '/');
    int folder = slash == nullptr ? 0 : static_cast<int>(slash - name + 1);
    const char* base = name + folder;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        unsigned char noise[6];
        if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
            unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr)) ^
                            static_cast<unsigned>(attempt) * 40503u;
            for (auto& b : noise) b = static_cast<unsigned char>(seed = seed * 1103515245u + 12345u);
        }
        char suffix[7];
        for (int i = 0; i < 6; ++i) suffix[i] = letters[noise[i] % (sizeof letters - 1)];
        suffix[6] = '\0';
        int n = snprintf(temp, size, "%.*s.%s.%s", folder, name, base, suffix);
        if (n < 0 || static_cast<size_t>(n) >= size) return -1;
        // The usual permissions of a new file: 0666 less the umask.
        int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

stream* fopen(const char* name) {
    if (strlen(name) >= sizeof(stream::target) || !replaceable(name)) return nullptr;
    stream* s = static_cast<stream*>(std::malloc(sizeof(stream)));
    if (s == nullptr) return nullptr;
    s->fd = open_temporary(name, s->temp, sizeof s->temp);
    if (s->fd < 0) {
        std::free(s);
        return nullptr;
    }
    strcpy(s->target, name);
    s->failed = false;
    s->is_printer = false;
    s->used = 0;
    return s;
}

bool fclose(stream* s) {
    bool ok = !s->failed && stream_flush(s);
    // Written through before it takes the old file's place; a file system
    // with nothing to sync says so with EINVAL.
    if (ok && fsync(s->fd) != 0 && errno != EINVAL && errno != ENOTSUP) ok = false;
    if (::close(s->fd) != 0) ok = false;
    if (ok && rename(s->temp, s->target) != 0) ok = false;
    if (!ok) unlink(s->temp);
    std::free(s);
    return ok;
}

}  // namespace con
