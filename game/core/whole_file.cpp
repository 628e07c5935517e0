/*
 * Writes a whole file through a temporary file beside its target. ResolveLinks finds the file the
 * path ends at, and BeginWholeFile removes whatever stands at the target plus suffix and creates
 * that name exclusively, never through a link. The data goes in with WriteAll, is flushed and
 * closed, and the temporary is renamed over the target. WriteWholeFile runs every step at once;
 * BeginWholeFile, PlaceWholeFile and AbandonWholeFile split the steps for a file that stays open.
 * A failure comes back as a WholeFileResult naming the step and its errno.
 */
#include "game/core/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Each pass of ResolveLinks follows one link; after 16 passes it stops with ELOOP.
constexpr int MaxLinkHops = 16;

// Indexed by WholeFileStep, so the order must match the enum; WholeFileDone maps to the empty
// entry.
constexpr const char* StepTexts[WholeFileStepCount] = {
    "", "resolve the link", "remove the old temporary file", "create", "write", "flush", "close", "rename",
};

// write may take fewer bytes than asked, so each pass moves on by what was written: 10 asked and 4
// written leaves 6 for the next pass. A zero-byte write becomes ENOSPC so the caller still has an
// errno.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The file a chain of links ends at, relative links taken from the link's
// own folder; the path itself when it is no link (or does not exist yet).
bool ResolveLinks(const char* path, char out[PATH_MAX]) {
    // Leaves room for the terminator, so the strcpy below stays inside out.
    if (std::strlen(path) >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::strcpy(out, path);
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat st;
        // A path that is no link, or that lstat cannot see (a file not made yet), ends the walk as
        // it stands.
        if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char target[PATH_MAX];
        // One byte is held back because readlink does not terminate its result.
        ssize_t n = readlink(out, target, sizeof target - 1);
        if (n < 0) return false;
        target[n] = '\0';
        if (target[0] == '/') {
            std::memcpy(out, target, size_t(n) + 1);
            continue;
        }
        // A relative target replaces only the last component: out "saves/game.sav" and target
        // "real.sav" give folder 6 and out "saves/real.sav". With no slash, folder is 0 and the
        // target replaces all of out.
        const char* slash = std::strrchr(out, '/');
        size_t folder = slash ? size_t(slash - out) + 1 : 0;
        if (folder + size_t(n) >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(out + folder, target, size_t(n) + 1);
    }
    errno = ELOOP;
    return false;
}

WholeFileResult Failed(WholeFileStep step, int error) {
    WholeFileResult r;
    r.failed = step;
    r.step = WholeFileStepText(step);
    r.error = error;
    return r;
}

}  // namespace

const char* WholeFileStepText(WholeFileStep step) {
    return step >= 0 && step < WholeFileStepCount ? StepTexts[step] : "";
}

// fd is set to -1 first, so AbandonWholeFile after a failed begin does nothing.
WholeFileResult BeginWholeFile(const char* path, const char* tempSuffix, unsigned mode, PendingFile* out) {
    out->fd = -1;
    if (!path || !*path) return Failed(WholeFileCreate, ENOENT);
    if (!ResolveLinks(path, out->target)) return Failed(WholeFileResolveLink, errno);
    // snprintf returns the length it wanted, so a value at or over the buffer size means the name
    // was cut and is refused.
    if (std::snprintf(out->temp, sizeof out->temp, "%s%s", out->target, tempSuffix) >= int(sizeof out->temp))
        return Failed(WholeFileCreate, ENAMETOOLONG);

    // Whatever stands at the temporary name (a planted link included) is
    // removed, never written through; a directory there is reported.
    if (unlink(out->temp) != 0 && errno != ENOENT) return Failed(WholeFileRemoveOldTemporary, errno);
    // O_EXCL with O_NOFOLLOW makes the open fail, not write through, if anything reappeared at the
    // name after the unlink.
    do {
        out->fd = open(out->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (out->fd < 0 && errno == EINTR);
    if (out->fd < 0) return Failed(WholeFileCreate, errno);
    WholeFileResult ok;
    ok.ok = true;
    return ok;
}

WholeFileResult PlaceWholeFile(PendingFile* file) {
    if (std::rename(file->temp, file->target) != 0) {
        // errno is kept before AbandonWholeFile, whose close and unlink may change it.
        const int error = errno;
        AbandonWholeFile(file);
        return Failed(WholeFileRename, error);
    }
    WholeFileResult ok;
    ok.ok = true;
    return ok;
}

void AbandonWholeFile(PendingFile* file) {
    if (file->fd < 0) return;
    close(file->fd);
    file->fd = -1;
    unlink(file->temp);
}

WholeFileResult WriteWholeFile(const char* path, const char* tempSuffix, const void* data, size_t size,
                               unsigned mode) {
    PendingFile file;
    WholeFileResult begun = BeginWholeFile(path, tempSuffix, mode, &file);
    if (!begun.ok) return begun;

    // step stays WholeFileDone until the first failure, and later steps test it, so only the first
    // failure is reported.
    WholeFileStep step = WholeFileDone;
    int error = 0;
    if (!WriteAll(file.fd, static_cast<const char*>(data), size)) {
        step = WholeFileWrite;
        error = errno;
    } else if (fsync(file.fd) != 0) {
        step = WholeFileFlush;
        error = errno;
    }
    // close runs on every path to release the descriptor; its error counts only when nothing
    // failed before.
    if (close(file.fd) != 0 && step == WholeFileDone) {
        step = WholeFileClose;
        error = errno;
    }
    // The rename comes only after flush and close succeeded, so the target is replaced only by the
    // complete data.
    if (step == WholeFileDone && std::rename(file.temp, file.target) != 0) {
        step = WholeFileRename;
        error = errno;
    }
    if (step != WholeFileDone) {
        unlink(file.temp);
        return Failed(step, error);
    }
    WholeFileResult ok;
    ok.ok = true;
    return ok;
}
