// Pictures of the frame: F12 writes the frame as a PNG into the player's
// pictures folder, under Quellbore/, named by date and time.
#pragma once

// Once a frame, with the frame drawn and before it is shown: starts the
// picture F12 asked for and logs where each finished one went. A folder
// that cannot be written is logged once and the game goes on.
void KeepScreenshots();

// At the end of a run: waits for the pictures still being written and logs
// where they went.
void EndScreenshots();

// The effect behind it (effects.h): the picture of the frame as drawn.
void TakeScreenshotNow();
