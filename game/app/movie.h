// Input movies in two parts: the byte format (movie_codec.h) and the
// session that records and replays the game's runs (movie_session.h).
#pragma once

#include "game/app/movie_codec.h"
#include "game/app/movie_session.h"
