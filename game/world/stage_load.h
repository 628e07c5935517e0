// Loading a player's stage for play: a stage source (docs/stages.md) or a
// compiled stage file (a name ending in .dat), read whole, compiled and
// linted. Whatever is wrong is refused with a message that names the file,
// the line and the column ("mine.txt:7:12: character '?' ... has no
// legend"), one line per fault; nothing is changed on failure.
#pragma once

#include <cstddef>
#include <string>

#include "game/world/stage_source.h"

// A stage source is about 6 KB and a compiled stage about 20 KB; anything
// far larger is not a stage.
constexpr size_t StageLoadMaxBytes = 256 * 1024;

// The stage named name (for messages) from its bytes.
bool LoadStageText(const std::string& name, const std::string& bytes, StageSource* out, std::string* message);
// The same from a file (regular files only, read up to the limit).
bool LoadStageFile(const std::string& path, StageSource* out, std::string* message);
// A file's bytes for LoadStageText: regular files only, and never more than
// a little past StageLoadMaxBytes (the rest is left unread). False, with
// "path: why", when it cannot be read.
bool ReadStageBytes(const std::string& path, std::string* bytes, std::string* message);
