// The one way the game writes a whole file of the player's (the save, the
// settings, input movies): a fresh temporary file beside the target,
// flushed, then renamed over it, so a crash or a full disk never leaves a
// torn file. The temporary is made exclusively and never through a link;
// a target that is a symbolic link stays one, with the file it points to
// replaced.
#pragma once

#include <cstddef>

// The steps that can fail, for callers that act on which one did; the
// texts say the same in words.
enum WholeFileStep {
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
