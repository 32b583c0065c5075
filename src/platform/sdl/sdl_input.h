// Turning SDL events into the engine's input events.
//
// Pointers: the left mouse button and the first finger on the screen (further
// fingers are ignored while it is down). Mouse events SDL makes up from touches are
// dropped, since the finger events already stand for them. Moves are reported while
// the pointer is pressed. Positions are mapped through the letterbox to the logical
// screen; a press on a bar lands outside 0..720 x 0..1280 and hits nothing.
#pragma once
#include <SDL.h>

#include <vector>

#include "engine/platform.h"
#include "platform/sdl/sdl_renderer.h"

namespace plat {

// "LeftShift", "Escape", "A".."Z", "0".."9", ... or null for a key without a name.
// The Android-style back key is "Escape" too: both mean the same to the game.
const char* keyName(SDL_Scancode code);

// F11, or Alt with Enter: the window's own fullscreen switch, not the game's.
bool isFullscreenToggle(const SDL_Keysym& key);

class InputTranslator {
public:
    // box is on the renderer's output; mouse events come in window coordinates,
    // which differ from output pixels on a high-density display.
    void setGeometry(const Letterbox& box, int windowW, int windowH);

    // Appends the events `e` stands for (often none).
    void translate(const SDL_Event& e, std::vector<eng::InputEvent>& out);

    bool paused() const { return paused_; }

private:
    void pointer(eng::InputEvent::Type type, float windowX, float windowY, std::vector<eng::InputEvent>& out) const;
    // Paused while any of the reasons holds; Pause and Resume only on a change.
    void updatePaused(std::vector<eng::InputEvent>& out);

    Letterbox box_;
    int windowW_ = eng::kLogicalWidth, windowH_ = eng::kLogicalHeight;
    bool mouseDown_ = false;
    bool fingerDown_ = false;
    SDL_TouchID touch_ = 0;
    SDL_FingerID finger_ = 0;
    bool paused_ = false;
    bool minimized_ = false, unfocused_ = false, background_ = false;
};

}  // namespace plat
