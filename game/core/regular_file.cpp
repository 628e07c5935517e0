/*
 * Opens a file for reading only after fstat on the already opened descriptor shows a regular file.
 */
#include "game/core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::FILE* OpenRegularFileForReading(const char* path) {
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    int fd;
    do {
        // O_NONBLOCK stops the open of a FIFO from waiting for a writer; it is cleared once the
        // type is checked, so reads block as usual.
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "r");
    if (!f) {
        // close may overwrite errno, so fdopen's value is restored.
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return f;
}
