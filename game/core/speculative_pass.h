// Run-ahead's pass: a frame run ahead of its time only for its picture.
// While it runs, the game plays no sound, writes no file and no log line,
// and keeps no cache; its state is put back afterwards.
#pragma once

extern bool SpeculativePass;
