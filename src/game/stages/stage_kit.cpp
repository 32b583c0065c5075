/*
 * Shared pieces the stage controllers build their puzzles from: lids, row dials, answer locks,
 * drawn feedback and pictures that follow progress. A lid's owner holds the closed flag and
 * LidPair flips it while showing and hiding objects; shutting also leaves a LidFold on a host
 * object, which draws a snapshot of the open lid folding away and then removes itself. AnswerLock
 * joins a lid, a typed buffer and an entry strip, and records success in Global before saving.
 * ShakeCue and EntryStrip take their timing, sway and tint from CueLook. StateLook and CloserLook
 * poll state every frame and act only when it changes.
 */
#include "game/stages/stage_kit.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui.h"

// An unset picture or a missing object is passed over silently, so looks stay optional; only an
// object without an Image is logged.
void setLook(const eng::ObjRef& o, const eng::Picture& look) {
    eng::Object* obj = o.get();
    if (look.empty() || !obj) return;
    if (auto* img = obj->getComponent<eng::Image>()) img->setPicture(look);
    else eng::log().error("look " + look.path + ": " + obj->name + " shows no picture to swap");
}

// Without an item component nothing is granted, yet the pickup and its companions still go.
void StageController::getItem(int n, const eng::ObjRef& pickup, std::initializer_list<eng::ObjRef> companions) {
    if (item) item->OnGet(n);
    eng::remove(pickup);
    for (auto& c : companions) eng::remove(c);
}

// Sets the starting state with no sound and no fold. The closed object may be absent, the open one
// may not.
void LidPair::restoreClosed() const {
    if (closed) eng::show(*closed);
    eng::hide(*open);
    *isClosed = true;
}

void LidPair::openUp() const {
    AudioManager::instance->PlaySE(int(sound));
    openSilently();
}

// The fold runs on the closed object when there is one, since the open lid is hidden as soon as it
// shuts. A lid with no closed object, like the soil lid, names a separate host; with neither, the
// lid shuts without a fold.
eng::Object* LidPair::foldHost() const {
    if (closed && closed->get()) return closed->get();
    return host ? host->get() : nullptr;
}

void LidPair::openSilently() const {
    // Ends a fold still running, or the closing lid would go on being drawn over the reopened one.
    LidFold::finish(foldHost());
    if (closed) eng::hide(*closed);
    eng::show(*open);
    *isClosed = false;
}

void LidPair::shut() const {
    AudioManager::instance->PlaySE(int(sound));
    // Must come before the hide below: the fold copies only active objects, and a lid already out
    // of view gets none.
    if (eng::Object* o = open->get(); o && o->activeInHierarchy()) LidFold::start(foldHost(), o, swing);
    if (closed) eng::show(*closed);
    eng::hide(*open);
    *isClosed = true;
}

void LidFold::start(eng::Object* host, eng::Object* open, Swing swing) {
    if (!host || !open) return;
    // Drops an earlier fold first, so a host never runs two at once.
    finish(host);
    auto* fold = static_cast<LidFold*>(
        host->addComponent(std::make_unique<LidFold>(), eng::Registry::get().find("LidFold")));
    fold->from_ = open->worldRect();
    fold->swing_ = swing;
    // A std::function, because the lambda has to call itself for the children. Parents are stored
    // before their children, which keeps them underneath when drawn; an inactive object leaves out
    // its whole subtree.
    std::function<void(eng::Object&)> collect = [&](eng::Object& o) {
        if (!o.active() || o.destroyed()) return;
        if (auto* img = o.getComponent<eng::Image>(); img && !img->picture.empty())
            fold->parts_.push_back({img->picture.path, o.worldRect(), img->color});
        for (auto& c : o.children()) collect(*c);
    };
    collect(*open);
    eng::engine().markDirty();
}

void LidFold::finish(eng::Object* host) {
    if (!host) return;
    // Folds already marked as removed are skipped, so none is removed twice.
    for (auto& c : host->components())
        if (auto* f = dynamic_cast<LidFold*>(c.get()); f && !f->removed()) f->removeSelf();
    eng::engine().markDirty();
}

void LidFold::onFrame() {
    t_ += eng::engine().deltaTime();
    if (t_ >= kLength) removeSelf();
    eng::engine().markDirty();
}

void LidFold::onDraw(eng::Renderer& r, const eng::Rect&, float alpha) {
    float u = std::clamp(t_ / kLength, 0.f, 1.f);
    // Halfway, u = 0.5 gives k = 1 - 0.9 * 0.75 = 0.325 and a fade of 0.75; at the end k is 0.1
    // and the fade 0, so nothing is drawn.
    float k = 1 - 0.9f * (1 - (1 - u) * (1 - u));  // folded part left: 1 -> 0.1, fast at first
    float a = alpha * (1 - u * u);
    if (a <= 0) return;
    // Each part keeps its place relative to the hinge line, squeezed towards it.
    auto fold = [&](eng::Rect p) {
        // The hinge is the edge that stays put. Swinging down with from_ at y 100 and height 200,
        // the hinge is 300; at k = 0.5 a part filling the lid moves to y 200 with height 100.
        switch (swing_) {
            case Swing::Down: {
                float hinge = from_.y + from_.h;
                return eng::Rect{p.x, hinge - (hinge - p.y) * k, p.w, p.h * k};
            }
            case Swing::Up: return eng::Rect{p.x, from_.y + (p.y - from_.y) * k, p.w, p.h * k};
            case Swing::Left: return eng::Rect{from_.x + (p.x - from_.x) * k, p.y, p.w * k, p.h};
            case Swing::Right: {
                float hinge = from_.x + from_.w;
                return eng::Rect{hinge - (hinge - p.x) * k, p.y, p.w * k, p.h};
            }
        }
        return p;
    };
    for (auto& p : parts_) {
        eng::Color c = p.color;
        c.a = std::clamp(c.a, 0.f, 1.f) * a;
        r.drawPicture(p.picture, fold(p.rect), c, 0);
    }
}

// Has no fields, but start() looks the type up by this name.
ENG_REGISTER(LidFold, c) {}

// The first press on an open lid only shuts it and returns false; the next one leaves. True means
// the lid was already closed, even if there was no move to make.
bool backOrShut(const LidPair& lid, Move* move, const std::string& parent) {
    if (*lid.isClosed) {
        if (move) move->codeMove(parent);
        return true;
    }
    lid.shut();
    return false;
}

void closeViewOrShut(const eng::ObjRef& view, const LidPair& lid) {
    if (!*lid.isClosed) lid.shut();
    else eng::hide(view);
}

void CloserLook::onFirstFrame() {
    // Keeps the scene's own picture before any swap, to put back when the lids are shut. The
    // onFrame call below then covers a lid that is already open on the first frame.
    if (auto* img = object()->getComponent<eng::Image>()) exit_picture_ = img->picture;
    shutShown_ = false;
    onFrame();
}

void CloserLook::onFrame() {
    bool lidOpen = std::any_of(open.begin(), open.end(), [](const eng::ObjRef& o) {
        const eng::Object* obj = o.get();
        return obj && obj->activeInHierarchy() && !obj->destroyedInHierarchy();
    });
    if (lidOpen == shutShown_) return;
    shutShown_ = lidOpen;
    auto* img = object()->getComponent<eng::Image>();
    if (!img) return;
    img->setPicture(lidOpen ? shut_picture : exit_picture_);
}

ENG_REGISTER(CloserLook, c) {
    c.field("open", &CloserLook::open);
    c.field("shut_picture", &CloserLook::shut_picture);
}

// Shows state 0 and writes its code, so picture and answer agree from the start. States and codes
// must run in the same order.
void RowSelector::restoreFirst() const {
    for (size_t i = 0; i < states.size(); ++i) eng::setShown(*states[i], i == 0);
    *code = codes[0];
}

void RowSelector::advanceFrom(int i) const {
    AudioManager::instance->PlaySE(int(Sfx::Click));
    // Counts from the pressed button's own state and wraps: with four states, 3 leads to (3 + 1) %
    // 4 = 0. The row must not be empty.
    size_t next = (size_t(i) + 1) % states.size();
    for (size_t k = 0; k < states.size(); ++k) eng::setShown(*states[k], k == next);
    *code = codes[next];
}

// Unlike a plain LidPair, an answer lock needs a closed object, as its look is swapped here and in
// solve(). The strip may be missing.
void AnswerLock::restore() const {
    lid.restoreClosed();
    setLookIf(isSolved(), *lid.closed, *unlocked);
    if (auto* st = strip->get()) st->setAnswer(answer);
}

bool AnswerLock::press(const std::string& token) const { return pressUnless(isSolved(), *buffer, token, *strip); }

// The display's order must match this table, with at most ten entries. A letter not in it hides
// them all.
void showAlone(const LetterDisplay& display, const std::string& letter) {
    static const char* const kLetters[10] = {"A", "C", "F", "H", "L", "E", "O", "U", "T", "X"};
    for (size_t i = 0; i < display.size(); ++i) eng::setShown(*display[i], letter == kLetters[i]);
}

void AnswerLock::solve(std::initializer_list<eng::ObjRef> removed) const {
    setLook(*lid.closed, *unlocked);
    AudioManager::instance->PlaySE(int(Sfx::Success));
    // Opened silently so that only the success sound plays. The flag is set before OnSave so the
    // save includes it.
    lid.openSilently();
    for (auto& o : removed) eng::remove(o);
    Global::instance->*solved = true;
    Global::instance->OnSave();
}

// ---- drawn feedback ------------------------------------------------------------------

bool CueLook::advance(float dt) {
    // True only on the frame the cue runs out, which EntryStrip uses to clear itself once.
    if (!playing()) return false;
    t_ += dt;
    if (t_ < kLength) return false;
    stop();
    return true;
}

float CueLook::offset() const {
    if (!playing()) return 0;
    // Seven swings a second, starting at up to 12 units and dying out evenly: at half time the
    // reach is 6.
    return 12 * (1 - t_ / kLength) * std::sin(t_ * 2 * 3.14159265f * 7);
}

eng::Color CueLook::tint() const {
    if (!playing()) return eng::Color();
    float fade = 1 - t_ / kLength;
    // Red stays full while green and blue climb from 0.55 back to 1.
    return eng::Color{1, 1 - 0.45f * fade, 1 - 0.45f * fade, 1};
}

void ShakeCue::play() {
    // Rest positions are read only when still; a replay in mid-shake would otherwise take a
    // displaced x as the base. A missing part stores 0 to keep the indexes aligned.
    if (!playing()) {
        baseX_.clear();
        for (auto& p : parts) baseX_.push_back(p ? p->position.x : 0);
    }
    cue_.start();
    eng::engine().markDirty();
}

void ShakeCue::stop() {
    if (!playing()) return;
    cue_.stop();
    // With the cue stopped the offset is 0, so this puts the parts back at rest and resets their
    // tint.
    place();
}

void ShakeCue::onFrame() {
    if (!playing()) return;
    cue_.advance(eng::engine().deltaTime());
    place();
}

void ShakeCue::place() {
    for (size_t i = 0; i < parts.size() && i < baseX_.size(); ++i) {
        if (eng::Object* o = parts[i].get()) {
            o->position.x = baseX_[i] + cue_.offset();
            o->tint = cue_.tint();
        }
    }
    eng::engine().markDirty();
}

ENG_REGISTER(ShakeCue, c) { c.field("parts", &ShakeCue::parts); }

// Cuts the answer into tokens, taking the longest match at each place: with tokens "a" and "ab",
// "abc" becomes "ab", "c".
void EntryStrip::setAnswer(const std::string& answer) {
    answer_.clear();
    for (size_t i = 0; i < answer.size();) {
        size_t best = 0;
        for (auto& t : tokens)
            if (t.size() > best && answer.compare(i, t.size(), t) == 0) best = t.size();
        if (best == 0) best = 1;  // not one of the tokens: a letter of its own
        answer_.push_back(answer.substr(i, best));
        i += best;
    }
    eng::engine().markDirty();
}

// Never below 1, since onDraw divides the width by it.
int EntryStrip::cells() const { return std::max<int>(slots > 0 ? slots : int(answer_.size()), 1); }

void EntryStrip::enter(const std::string& token) {
    // A press during the cue starts the next entry at once.
    if (playing()) {
        cue_.stop();
        entries_.clear();
    }
    entries_.push_back(token);
    // The oldest entry drops out, so the strip shows the latest presses.
    if (int(entries_.size()) > cells()) entries_.erase(entries_.begin());
    eng::engine().markDirty();
    size_t n = answer_.size();
    if (n == 0 || entries_.size() < n) return;
    // Only the last n entries count. A mismatch starts the cue, whose end clears the strip; a
    // match leaves the entries standing. If slots is smaller than the answer's length, n is never
    // reached and no cue starts.
    if (!std::equal(answer_.begin(), answer_.end(), entries_.end() - long(n))) cue_.start();
}

void EntryStrip::clear() {
    entries_.clear();
    cue_.stop();
    eng::engine().markDirty();
}

void EntryStrip::onFrame() {
    if (!playing()) return;
    if (cue_.advance(eng::engine().deltaTime())) clear();
    eng::engine().markDirty();
}

void EntryStrip::onDraw(eng::Renderer& r, const eng::Rect& world, float alpha) {
    eng::Rect box = world;
    // The area is x, y, width and height in the object's own units. An object 200 wide drawn 100
    // wide has sx = 0.5, so an x of 40 lands 20 from its left edge.
    if (area.size() == 4 && object()->size.x > 0 && object()->size.y > 0) {
        float sx = world.w / object()->size.x, sy = world.h / object()->size.y;
        box = {world.x + area[0] * sx, world.y + area[1] * sy, area[2] * sx, area[3] * sy};
    }
    float scale = object()->size.y > 0 ? world.h / object()->size.y : 1;
    box.x += cue_.offset() * scale;
    eng::Color tint = cue_.tint();
    tint.a = alpha;
    int n = cells();
    float cw = box.w / float(n);
    for (int i = 0; i < n; ++i) {
        eng::Rect c{box.x + cw * float(i), box.y, cw, box.h};
        float side = std::min(c.w, c.h);
        eng::Rect sq{c.x + (c.w - side) / 2, c.y + (c.h - side) / 2, side, side};
        if (!cell.empty()) r.drawPicture(cell.path, sq, tint, 0);
        if (size_t(i) >= entries_.size()) continue;
        // A token with no picture of its own, or not in the list at all, is drawn as text instead.
        auto k = std::find(tokens.begin(), tokens.end(), entries_[size_t(i)]);
        size_t at = size_t(k - tokens.begin());
        if (k != tokens.end() && at < pictures.size() && !pictures[at].empty()) {
            float in = side * 0.14f;
            r.drawPicture(pictures[at].path, eng::Rect{sq.x + in, sq.y + in, side - 2 * in, side - 2 * in}, tint, 0);
        } else {
            eng::Color t = text_color;
            t = {t.r * tint.r, t.g * tint.g, t.b * tint.b, t.a * alpha};
            r.drawText(entries_[size_t(i)], sq, text_size * scale, t, eng::TextAlign::Center);
        }
    }
}

ENG_REGISTER(EntryStrip, c) {
    c.field("tokens", &EntryStrip::tokens);
    c.field("pictures", &EntryStrip::pictures);
    c.field("cell", &EntryStrip::cell);
    c.field("area", &EntryStrip::area);
    c.field("slots", &EntryStrip::slots);
    c.field("text_size", &EntryStrip::text_size);
    c.field("text_color", &EntryStrip::text_color);
}

// ---- state pictures ------------------------------------------------------------------

namespace {
using Condition = StateLook::Condition;

// Reads `when` into *c; "" when it reads, else what is wrong with it.
std::string readWhen(const std::string& when, Condition* c) {
    // "!used:5" gives negated, kind "used" and item 5. The kind is set only on success, but
    // negated may already be set when reading fails.
    std::string rest = when;
    if (!rest.empty() && rest[0] == '!') {
        c->negated = true;
        rest.erase(0, 1);
    }
    auto colon = rest.find(':');
    std::string quoted = "\"" + when + "\"";
    if (colon == std::string::npos)
        return quoted + " is not flag:NAME, found:N or used:N (or one of them after \"!\")";
    std::string kind = rest.substr(0, colon);
    std::string arg = rest.substr(colon + 1);
    if (kind == "flag") {
        for (auto& f : Global::flags())
            if (arg == f.name) {
                c->kind = kind;
                c->flag = arg;
                return "";
            }
        return quoted + ": no progress flag \"" + arg + "\"";
    }
    if (kind != "found" && kind != "used")
        return quoted + ": \"" + kind + "\" is not flag, found or used";
    // Two digits at most keep stoi within range; "07" reads as 7, "007" is refused.
    bool digits = !arg.empty() && arg.size() <= 2 &&
                  std::all_of(arg.begin(), arg.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (!digits || std::stoi(arg) >= StateLook::kItems)
        return quoted + ": \"" + arg + "\" is not an item number (0 to " + std::to_string(StateLook::kItems - 1) + ")";
    c->kind = kind;
    c->item = std::stoi(arg);
    return "";
}

bool holdsNow(const Condition& c) {
    Global* g = Global::instance;
    // An unread condition is false even when negated, so this test must come before the negation.
    if (!g || c.kind.empty()) return false;
    bool is = c.kind == "flag" ? *g->flag(c.flag) : c.kind == "found" ? g->found(c.item) : g->used(c.item);
    return is != c.negated;
}
}  // namespace

std::string StateLook::problem(const std::string& when) {
    Condition c;
    return readWhen(when, &c);
}

bool StateLook::holds(const std::string& when) {
    Condition c;
    if (std::string p = readWhen(when, &c); !p.empty()) {
        eng::log().error("StateLook.when " + p);
        return false;
    }
    return holdsNow(c);
}

void StateLook::onFirstFrame() {
    condition_ = Condition();
    if (std::string p = readWhen(when, &condition_); !p.empty()) {
        eng::log().error("StateLook.when " + p);
        condition_ = Condition();  // never holds
    }
    // The plain picture and rotation must be taken before show() can replace them.
    if (auto* img = object()->getComponent<eng::Image>()) plain_ = img->picture;
    plainRotation_ = object()->rotation;
    shown_ = false;
    if (holdsNow(condition_)) show(true);
}

// Reads the state each frame: a few comparisons, nothing allocated.
void StateLook::onFrame() {
    bool now = holdsNow(condition_);
    if (now != shown_) show(now);
}

void StateLook::show(bool look) {
    shown_ = look;
    setLook(eng::ObjRef(object()), look ? picture : plain_);
    // A rotation of 0 means the look leaves the object's rotation alone. An empty picture likewise
    // swaps nothing, so a look can be a turn only.
    if (rotation != 0) {
        object()->rotation = look ? rotation : plainRotation_;
        eng::engine().markDirty();
    }
}

ENG_REGISTER(StateLook, c) {
    c.field("when", &StateLook::when);
    c.field("picture", &StateLook::picture);
    c.field("rotation", &StateLook::rotation);
}
