// The mechanisms every stage controller shares: lookups, item get and use, lid pairs
// with their back handlers and two-press closers, answer buffers, row selectors.
// Each exists once, here; the controllers only state their own fields, conditions,
// answers and order of effects.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/registry.h"
#include "game/core/global.h"
#include "game/core/item.h"
#include "game/core/move.h"
#include "game/sound/audio_manager.h"

class StageController : public eng::Component {
protected:
    static Global& g() { return *Global::instance; }
    static void se(int n) { AudioManager::instance->PlaySE(n); }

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
        if (move) move->OnMove(stage);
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

// A lid, door or drawer: one object drawn closed, one drawn open, and the
// controller's field that is true while it is closed. `closed` may be empty (the
// soil lid has no closed object).
struct LidPair {
    eng::ObjRef* closed;
    eng::ObjRef* open;
    bool* isClosed;
    int sound = 1;

    void restoreClosed() const;  // first frame: closed, silently
    void openUp() const;         // sound; open shown
    void openSilently() const;   // a solved puzzle opens it: its success sound is enough
    void shut() const;           // sound; closed shown
};

// Back handler of a close-up stage: leaves while the lid is closed, otherwise closes
// it and stays. Returns true when it left.
bool backOrShut(const LidPair& lid, Move* move, const std::string& parent);

// Closer of a zoom view that holds a lid: closes an open lid first, and hides the
// view only on the next press.
void closeViewOrShut(const eng::ObjRef& view, const LidPair& lid);

// Answer buffers: a press clicks and appends its token; the handler of the token
// that ends the answer then tests whether the answer occurs anywhere in the buffer.
inline void pressToken(std::string& buffer, const std::string& token) {
    AudioManager::instance->PlaySE(1);
    buffer += token;
}
inline bool holdsAnswer(const std::string& buffer, const std::string& answer) {
    return buffer.find(answer) != std::string::npos;
}

// Feedback a lock draws and nothing else: no sound, no flag, no save, and nothing the
// handlers test reads it. The buttons' pressed look is the engine's, for every control.
//
// ShakeCue: on an object of the lock (its panel, its display), play() shakes the
// object sideways and flashes it red for a moment; a lock with an OK button plays it
// on a wrong OK.
class ShakeCue : public eng::Component {
public:
    static constexpr float kLength = 0.45f;
    void play();
    void stop();  // back to its place and colours at once
    bool playing() const { return t_ >= 0; }
    void onFrame() override;

protected:
    virtual void ended() {}

private:
    float t_ = -1;
    float baseX_ = 0;
};

// EntryStrip: the entry display of an answer-buffer lock, an object of its own in the
// stage template (its picture the empty strip). It draws the entries since the last
// clear in `slots` cells (the answer's length when 0): a token's picture from
// `pictures` (same order as `tokens`), or the token itself as text. When the cells
// hold as many entries as the answer and they do not end in it, the strip plays its
// cue and empties once the cue is over. The controller feeds it through
// pressToken(buffer, token, strip) and tells it the answer on its first frame; the
// buffer the lock tests stays as it was.
class EntryStrip : public ShakeCue {
public:
    std::vector<std::string> tokens;
    std::vector<eng::Picture> pictures;
    int slots = 0;
    float text_size = 48;
    eng::Color text_color{0.23f, 0.18f, 0.18f, 1};

    // The answer as a string of tokens ("hodobe" with tokens ho, do, be).
    void setAnswer(const std::string& answer);
    void enter(const std::string& token);
    void clear();
    const std::vector<std::string>& entries() const { return entries_; }
    int cells() const;
    void onDraw(eng::Renderer& r, const eng::Rect& world, float alpha) override;

protected:
    void ended() override;

private:
    std::vector<std::string> answer_;
    std::vector<std::string> entries_;
};

inline void pressToken(std::string& buffer, const std::string& token, const eng::CompRef<EntryStrip>& strip) {
    pressToken(buffer, token);
    if (auto* s = strip.get()) s->enter(token);
}
// A wrong OK of a lock with an OK button.
inline void wrongCue(const eng::CompRef<ShakeCue>& cue) {
    if (auto* c = cue.get()) c->play();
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
