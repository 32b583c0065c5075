// The mechanisms every stage controller shares: lookups, item get and use, state
// pictures, lid pairs with their back handlers and two-press closers, answer buffers
// with their entry strips, answer locks (a lid its buttons unlock), wrong-entry cues,
// row selectors, and button families registered from one table.
// Which file holds which stage: README.md in this folder.
// Each exists once, here; the controllers only state their own fields, conditions,
// answers and order of effects.
#pragma once
#include <array>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/object.h"
#include "engine/registry.h"
#include "game/core/global.h"
#include "game/core/ids.h"
#include "game/core/item.h"
#include "game/core/move.h"
#include "game/sound/audio_manager.h"

class StageController : public eng::Component {
protected:
    static Global& g() { return *Global::instance; }
    static void se(Sfx s) { AudioManager::instance->PlaySE(int(s)); }

    // The last steps of a first frame.
    void lookUpItem() { item = findItem(); }
    void lookUpMove() { move = findMove(); }

    bool selected(int n) const { return item && item->selected == n; }
    // A get handler: the item, then its pick-up object and any companion showing it.
    void getItem(int n, const eng::ObjRef& pickup, std::initializer_list<eng::ObjRef> companions = {});
    // A use handler's last step.
    void useUp(int n) {
        if (item) item->OnUse(n);
    }
    void moveTo(const std::string& stage) {
        if (move) move->codeMove(stage);
    }

    Item* item = nullptr;
    Move* move = nullptr;
};

// First-frame restoration: an object a test makes obsolete for good is removed when
// the test holds and shown when it does not; its counterpart the other way round.
inline void removeOrShow(bool test, const eng::ObjRef& obsolete) {
    if (test) eng::remove(obsolete);
    else eng::show(obsolete);
}
inline void removeIf(bool test, const eng::ObjRef& o) {
    if (test) eng::remove(o);
}
inline void showIf(bool test, const eng::ObjRef& o) {
    if (test) eng::show(o);
}

// A stage object that the game has moved on from is drawn in its later look: the same
// object, so what can be tapped and what is shown stay as they were. An empty look
// (a template that gives none) leaves the picture as it is. This is the one place a
// picture showing the game's state is swapped; controllers call it for looks their
// handlers change (an animal fed), templates reach it through StateLook for looks that
// only read a flag or an item's status.
void setLook(const eng::ObjRef& o, const eng::Picture& look);
inline void setLookIf(bool test, const eng::ObjRef& o, const eng::Picture& look) {
    if (test) setLook(o, look);
}
// A picture swap that only changes what is shown.
inline void showPicture(const eng::CompRef<eng::Image>& image, const eng::Picture& picture) {
    if (auto* img = image.get()) img->setPicture(picture);
}

// A lid, door or drawer: one object drawn closed, one drawn open, and the
// controller's field that is true while it is closed. `closed` may be empty (the
// soil lid has no closed object).
//
// shut() also draws the lid closing: for a moment the open pictures fold towards the
// hinge (`swing`) and fade over the closed one, so the press that shut it reads as
// shutting, and the next press (the way out) as the way out. The fold is drawn by a
// passing component on `closed` (or on `host` when there is no closed object):
// nothing is shown or hidden for it.
enum class Swing { Down, Up, Left, Right };

struct LidPair {
    eng::ObjRef* closed;
    eng::ObjRef* open;
    bool* isClosed;
    Sfx sound = Sfx::Click;
    Swing swing = Swing::Down;
    eng::ObjRef* host = nullptr;

    void restoreClosed() const;  // first frame: closed, silently
    void openUp() const;         // sound; open shown
    void openSilently() const;   // a solved puzzle opens it: its success sound is enough
    void shut() const;           // sound; closed shown, the fold drawn

private:
    eng::Object* foldHost() const;
};

// The fold of a lid being shut (see LidPair).
class LidFold : public eng::Component {
public:
    static constexpr float kLength = 0.28f;
    // Draws `open`'s shown pictures folding shut from its rectangle of now.
    static void start(eng::Object* host, eng::Object* open, Swing swing);
    static void finish(eng::Object* host);
    void onFrame() override;
    void onDraw(eng::Renderer& r, const eng::Rect& world, float alpha) override;

private:
    struct Part { std::string picture; eng::Rect rect; eng::Color color; };
    std::vector<Part> parts_;
    eng::Rect from_;
    Swing swing_ = Swing::Down;
    float t_ = 0;
};

// Back handler of a close-up stage: leaves while the lid is closed, otherwise closes
// it and stays. Returns true when it left.
bool backOrShut(const LidPair& lid, Move* move, const std::string& parent);

// Closer of a zoom view that holds a lid: closes an open lid first, and hides the
// view only on the next press.
void closeViewOrShut(const eng::ObjRef& view, const LidPair& lid);

// The back or close control of a view with lids draws what its next press does: while
// any of `open` (the lids' open objects) is shown, `shut_picture` (the press shuts a
// lid), otherwise its own picture (the way out). Drawing only.
class CloserLook : public eng::Component {
public:
    std::vector<eng::ObjRef> open;
    eng::Picture shut_picture;

    void onFirstFrame() override;
    void onFrame() override;

private:
    eng::Picture exit_picture_;
    bool shutShown_ = false;
};

// Answer buffers: a press clicks and appends its token; the handler of the token
// that ends the answer then tests whether the answer occurs anywhere in the buffer.
inline void pressToken(std::string& buffer, const std::string& token) {
    AudioManager::instance->PlaySE(int(Sfx::Click));
    buffer += token;
}
inline bool holdsAnswer(const std::string& buffer, const std::string& answer) {
    return buffer.find(answer) != std::string::npos;
}

// The ten-letter keypad of the sideboard and of the blue box: its letters in the order
// of the display objects, each showing its letter; the display shows the last letter
// pressed alone.
using LetterDisplay = std::array<eng::ObjRef*, 10>;
void showAlone(const LetterDisplay& display, const std::string& letter);

// Feedback a lock draws and nothing else: no sound, no flag, no save, no object shown
// or hidden (the driver's lists of visible objects stay as they were), and nothing the
// handlers test reads it. The buttons' pressed look is the engine's, for every control.
//
// The cue of a wrong entry: a short sideways shake with a red flash that fades, with
// its clock; ShakeCue and EntryStrip each keep one.
class CueLook {
public:
    static constexpr float kLength = 0.45f;
    void start() { t_ = 0; }
    void stop() { t_ = -1; }
    bool playing() const { return t_ >= 0; }
    // Moves the clock on by dt; true in the frame the cue ends (stopped then).
    bool advance(float dt);
    float offset() const;     // x offset now (0 when not playing)
    eng::Color tint() const;  // colour multiplier now (white when not playing)

private:
    float t_ = -1;
};

// ShakeCue: plays the cue on `parts` (the lock's panel and what sits on it); a lock
// with an OK button plays it on a wrong OK through wrongCue().
class ShakeCue : public eng::Component {
public:
    std::vector<eng::ObjRef> parts;

    void play();
    void stop();  // every part back to its place and colours at once
    bool playing() const { return cue_.playing(); }
    void onFrame() override;

private:
    void place();  // every part where the cue has it now
    CueLook cue_;
    std::vector<float> baseX_;
};

// EntryStrip: the entry display of an answer-buffer lock, a component on an object of
// the lock's template (the display plate, or the panel the keys sit on). In `area`
// ([x, y, w, h] of the object, all of it when empty) it draws `slots` cells (the
// answer's length when 0), each with the `cell` picture, holding the entries since
// the last clear: a token's picture from `pictures` (same order as `tokens`), or the
// token itself as text. When the cells hold as many entries as the answer and they do
// not end in it, the strip plays the cue on its cells and empties once the cue is
// over. The controller feeds it through pressToken(buffer, token, strip) and tells it
// the answer on its first frame; the buffer the lock tests is left as it was.
class EntryStrip : public eng::Component {
public:
    std::vector<std::string> tokens;
    std::vector<eng::Picture> pictures;
    eng::Picture cell;
    std::vector<float> area;
    int slots = 0;
    float text_size = 48;
    eng::Color text_color{0.23f, 0.18f, 0.18f, 1};

    // The answer as a string of tokens ("hodobe" with tokens ho, do, be).
    void setAnswer(const std::string& answer);
    void enter(const std::string& token);
    void clear();
    const std::vector<std::string>& entries() const { return entries_; }
    bool playing() const { return cue_.playing(); }
    int cells() const;
    void onFrame() override;
    void onDraw(eng::Renderer& r, const eng::Rect& world, float alpha) override;

private:
    std::vector<std::string> answer_;
    std::vector<std::string> entries_;
    CueLook cue_;
};

inline void pressToken(std::string& buffer, const std::string& token, const eng::CompRef<EntryStrip>& strip) {
    pressToken(buffer, token);
    if (auto* s = strip.get()) s->enter(token);
}
// A button of a lock that takes no presses once `solved`: false then; else the click
// and the token entered.
inline bool pressUnless(bool solved, std::string& buffer, const std::string& token,
                        const eng::CompRef<EntryStrip>& strip) {
    if (solved) return false;
    pressToken(buffer, token, strip);
    return true;
}
// A box shut by a lid that its own buttons unlock: once they have entered the answer
// the lid opens and stays unlocked for good (the progress flag `solved`), its shut
// picture then `unlocked` (the latch a green tick). Until then the lid does not open
// and the buttons click and enter their token; after, the buttons are dead.
struct AnswerLock {
    LidPair lid;
    std::string* buffer;
    const eng::CompRef<EntryStrip>* strip;
    const eng::Picture* unlocked;
    bool Global::*solved;
    const char* answer;

    bool isSolved() const { return Global::instance->*solved; }
    void restore() const;  // first frame: lid closed, its look, the strip told the answer
    // A button: false once solved (ignored), else the click and the token entered.
    bool press(const std::string& token) const;
    bool holds() const { return holdsAnswer(*buffer, answer); }
    // The answer is in: unlocked look, success sound, lid open, `removed` removed,
    // flag set, saved.
    void solve(std::initializer_list<eng::ObjRef> removed = {}) const;
    void tapClosed() const {
        if (isSolved()) lid.openUp();
    }
};

// A wrong OK of a lock with an OK button.
inline void wrongCue(const eng::CompRef<ShakeCue>& cue) {
    if (auto* c = cue.get()) c->play();
}

// StateLook: a picture that shows the game's state, through setLook: while `when`
// holds, its object takes `picture` (when given) and is turned by `rotation` degrees.
// It is set on the first frame and follows the state from then on, so a change made
// in this view shows at once. `when` is "flag:NAME" (a progress flag), "found:N" (item
// N got or used), "used:N", or one of these after "!" for its opposite. For the small
// pictures of locks in their parent stages and for art that shows what a lock still
// lacks; nothing is shown or hidden. The content check rejects a `when` that
// problem() finds fault with; at run time such a one is logged and never holds.
class StateLook : public eng::Component {
public:
    std::string when;
    eng::Picture picture;
    float rotation = 0;

    static constexpr int kItems = 28;  // item numbers 0..27
    static std::string problem(const std::string& when);  // "" when well formed
    static bool holds(const std::string& when);
    void onFirstFrame() override;
    void onFrame() override;

    struct Condition {
        bool negated = false;
        std::string kind;  // flag, found or used; "" when `when` did not read
        std::string flag;
        int item = -1;
    };

private:
    void show(bool look);
    Condition condition_;
    bool shown_ = false;
    eng::Picture plain_;  // the object's own picture and turn, for when it stops holding
    float plainRotation_ = 0;
};

// A family of buttons bound to one handler: each name with the argument it passes.
// The names stay written out, so each can be found as it is.
template <class V>
struct Key {
    const char* handler;
    V arg;
};
template <class T, class R, class A>
void registerKeys(eng::ClassBuilder<T>& c, R (T::*fn)(A), std::initializer_list<Key<std::decay_t<A>>> keys) {
    for (const auto& k : keys) c.handler(k.handler, fn, k.arg);
}

// A row selector: exactly one state object shown; each tap moves to the next state of
// the cycle and the row's code field holds the shown state's code.
struct RowSelector {
    std::vector<eng::ObjRef*> states;
    std::vector<std::string> codes;
    std::string* code;

    void restoreFirst() const;     // first frame: state 0, silently
    void advanceFrom(int i) const; // handler of state i: click, show i+1
};

// The fixed argument of a row selector's state handler: which row, which state.
struct RowState {
    int row;
    int state;
};
// Binds the state handlers of row `row`, named in the order of its states, to `fn`.
template <class T>
void registerRow(eng::ClassBuilder<T>& c, void (T::*fn)(RowState), int row, std::initializer_list<const char*> states) {
    int state = 0;
    for (const char* name : states) c.handler(name, fn, RowState{row, state++});
}
