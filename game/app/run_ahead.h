// Run-ahead: after the real pass of a frame, the next pass runs with the
// same input only for its picture, so the input's effect shows in the
// frame that read it; the whole state is put back afterwards. The pass
// plays nothing and writes nothing, and the movie's tap does not see it.
#pragma once

// Makes room for the state's copy; once, before the loop.
void PrepareRunAhead();
// Before a pass: the screen cleared unless the scene paints all of it.
void ClearScreenUnlessCovered();
// Before the real pass: its picture is never shown, so it draws nothing
// (the screen is left as it is, every drawing call returns at once).
void RealPassDrawsNothing();
// Runs the next pass into the back screen and puts the state back.
void RunAheadPass();
