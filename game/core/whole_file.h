// The one way the game writes a whole file of the player's (the save, the
// settings, input movies): a fresh temporary file beside the target,
// flushed, then renamed over it, so a crash or a full disk never leaves a
// torn file. The temporary is made exclusively and never through a link;
// a target that is a symbolic link stays one, with the file it points to
// replaced.
#pragma once

#include <climits>
#include <cstddef>

// The steps that can fail, for callers that act on which one did; the
// texts say the same in words.
enum WholeFileStep : int {
    WholeFileDone,
    WholeFileResolveLink,
    WholeFileRemoveOldTemporary,
    WholeFileCreate,
    WholeFileWrite,
    WholeFileFlush,
    WholeFileClose,
    WholeFileRename,
    WholeFileStepCount
};
// "resolve the link", "remove the old temporary file", "create", ...; ""
// for WholeFileDone or a value outside the enum.
const char* WholeFileStepText(WholeFileStep step);

struct WholeFileResult {
    bool ok = false;
    WholeFileStep failed = WholeFileDone;  // the step that failed
    const char* step = "";                 // its text (WholeFileStepText)
    int error = 0;                         // errno of that step
};

// Writes size bytes to path through path + tempSuffix (for example ".tmp");
// mode is the new file's permission bits. Whatever stood at the temporary
// name is removed first; the temporary is removed again on failure.
WholeFileResult WriteWholeFile(const char* path, const char* tempSuffix, const void* data, size_t size,
                               unsigned mode = 0644);

// A whole file written over time (an input movie): the temporary file is
// made as WriteWholeFile makes it and stays open for writing; it takes the
// target's place with PlaceWholeFile, and writing goes on into it there.
struct PendingFile {
    int fd = -1;
    char target[PATH_MAX] = {};  // the file the path stands for, links followed
    char temp[PATH_MAX] = {};
};
WholeFileResult BeginWholeFile(const char* path, const char* tempSuffix, unsigned mode, PendingFile* out);
// Renames the temporary over the target; the file stays open. On failure
// the temporary is removed and closed.
WholeFileResult PlaceWholeFile(PendingFile* file);
// Closes and removes a temporary that never took its target's place.
void AbandonWholeFile(PendingFile* file);
