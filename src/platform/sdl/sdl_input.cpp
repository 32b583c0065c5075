/*
 * Translates SDL events into engine events appended to the caller's list. In translate(), window
 * and app events set flags that updatePaused() folds into one paused state, mouse and finger
 * events go through pointer(), and keys get their names from keyName(). The pressed flags link
 * these paths: a press sets one, moves and releases need it, and a change of the paused state
 * clears both. setGeometry() has to follow a change of window size, or later positions are mapped
 * with the old one.
 */
#include "platform/sdl/sdl_input.h"

#include <algorithm>

namespace plat {

namespace {

eng::InputEvent event(eng::InputEvent::Type type) {
    eng::InputEvent e{};
    e.type = type;
    return e;
}

}  // namespace

// Scancodes stand for key positions, so the result does not change with the keyboard layout. The
// returned strings are literals and need no freeing.
const char* keyName(SDL_Scancode code) {
    // Scancode order puts 0 after 9, so digits are looked up, not counted.
    static const char* const letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                          "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return letters[code - SDL_SCANCODE_A];
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) return digits[code - SDL_SCANCODE_1];
    switch (code) {
        case SDL_SCANCODE_LSHIFT: return "LeftShift";
        case SDL_SCANCODE_RSHIFT: return "RightShift";
        case SDL_SCANCODE_LCTRL: return "LeftCtrl";
        case SDL_SCANCODE_RCTRL: return "RightCtrl";
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_AC_BACK: return "Escape";
        case SDL_SCANCODE_SPACE: return "Space";
        case SDL_SCANCODE_RETURN: return "Return";
        case SDL_SCANCODE_BACKSPACE: return "Backspace";
        case SDL_SCANCODE_TAB: return "Tab";
        case SDL_SCANCODE_LEFT: return "Left";
        case SDL_SCANCODE_RIGHT: return "Right";
        case SDL_SCANCODE_UP: return "Up";
        case SDL_SCANCODE_DOWN: return "Down";
        default: return nullptr;
    }
}

bool isFullscreenToggle(const SDL_Keysym& key) {
    if (key.scancode == SDL_SCANCODE_F11) return true;
    bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
    return enter && (key.mod & KMOD_ALT) != 0;
}

void InputTranslator::setGeometry(const Letterbox& box, int windowW, int windowH) {
    box_ = box;
    // At least 1, since pointer() divides by these sizes.
    windowW_ = std::max(windowW, 1);
    windowH_ = std::max(windowH, 1);
}

void InputTranslator::pointer(eng::InputEvent::Type type, float windowX, float windowY,
                              std::vector<eng::InputEvent>& out) const {
    eng::InputEvent e{};
    e.type = type;
    // Window coordinates become output pixels first, because the letterbox is measured in those:
    // with a window 450 wide on an output of 900 pixels, x 225 becomes 450.
    float deviceX = windowX * box_.outputW / float(windowW_);
    float deviceY = windowY * box_.outputH / float(windowH_);
    box_.toLogical(deviceX, deviceY, &e.x, &e.y);
    out.push_back(std::move(e));
}

void InputTranslator::updatePaused(std::vector<eng::InputEvent>& out) {
    // The reasons are kept apart so that ending one does not resume the game while another holds:
    // a window both minimised and unfocused stays paused when it is only restored. An unchanged
    // result returns before the pressed flags are cleared, so an unrelated window event does not
    // break a drag.
    bool paused = minimized_ || unfocused_ || background_;
    if (paused == paused_) return;
    paused_ = paused;
    // A press held across the pause may never see its release; forget it so the
    // next press after resuming counts.
    mouseDown_ = fingerDown_ = false;
    out.push_back(event(paused ? eng::InputEvent::Type::Pause : eng::InputEvent::Type::Resume));
}

void InputTranslator::translate(const SDL_Event& e, std::vector<eng::InputEvent>& out) {
    using Type = eng::InputEvent::Type;
    switch (e.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:
            out.push_back(event(Type::Quit));
            break;
        case SDL_APP_WILLENTERBACKGROUND:
        case SDL_APP_DIDENTERBACKGROUND:
            background_ = true;
            updatePaused(out);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            background_ = false;
            updatePaused(out);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
                case SDL_WINDOWEVENT_RESTORED: minimized_ = false; break;
                case SDL_WINDOWEVENT_FOCUS_LOST: unfocused_ = true; break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: unfocused_ = false; break;
                default: break;
            }
            updatePaused(out);
            break;

        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            mouseDown_ = true;
            pointer(Type::PointerDown, float(e.button.x), float(e.button.y), out);
            break;
        case SDL_MOUSEBUTTONUP:
            // A release counts only after a reported press, so one whose press was forgotten in a
            // pause gives no PointerUp.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
            mouseDown_ = false;
            pointer(Type::PointerUp, float(e.button.x), float(e.button.y), out);
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
            pointer(Type::PointerMove, float(e.motion.x), float(e.motion.y), out);
            break;

        case SDL_FINGERDOWN:
            if (fingerDown_) break;
            fingerDown_ = true;
            // Both ids are kept, so that a finger on another touch device is not taken for this
            // one.
            touch_ = e.tfinger.touchId;
            finger_ = e.tfinger.fingerId;
            // SDL gives finger positions as 0..1 across the window. Multiplying by the window size
            // makes them the window coordinates pointer() expects: 0.5 of a width of 450 is 225.
            pointer(Type::PointerDown, e.tfinger.x * windowW_, e.tfinger.y * windowH_, out);
            break;
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            if (!fingerDown_ || e.tfinger.touchId != touch_ || e.tfinger.fingerId != finger_) break;
            // A finger already resting on the screen does not take over after this release; it
            // takes a new SDL_FINGERDOWN to start a press.
            if (e.type == SDL_FINGERUP) fingerDown_ = false;
            pointer(e.type == SDL_FINGERUP ? Type::PointerUp : Type::PointerMove, e.tfinger.x * windowW_,
                    e.tfinger.y * windowH_, out);
            break;

        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // SDL sends SDL_KEYDOWN again and again for a held key; dropping the repeats leaves
            // one KeyDown for the press.
            if (e.key.repeat) break;
            if (const char* name = keyName(e.key.keysym.scancode)) {
                eng::InputEvent k = event(e.type == SDL_KEYDOWN ? Type::KeyDown : Type::KeyUp);
                k.key = name;
                out.push_back(std::move(k));
            }
            break;
        default:
            break;
    }
}

}  // namespace plat
