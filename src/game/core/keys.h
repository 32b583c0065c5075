// The desktop's keys, read once a frame:
// - Escape (and the back key, which the platform names Escape too) acts as the
//   top-most close or back control on screen, exactly as a tap on it would; on the
//   title with none on screen, it asks the game to quit.
// - Left Shift + C, the erase shortcut, opens the title's New game confirmation,
//   whose Start over erases the save; elsewhere it does nothing.
#pragma once

namespace game {

void readKeys();

// Set by Escape on the title; the window's frame loop ends on it.
bool quitAsked();

}  // namespace game
