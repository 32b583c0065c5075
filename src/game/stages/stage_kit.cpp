#include "game/stages/stage_kit.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"

void StageController::getItem(int n, const eng::ObjRef& pickup, std::initializer_list<eng::ObjRef> companions) {
    if (item) item->OnGet(n);
    eng::remove(pickup);
    for (auto& c : companions) eng::remove(c);
}

void LidPair::restoreClosed() const {
    if (closed) eng::show(*closed);
    eng::hide(*open);
    *isClosed = true;
}

void LidPair::openUp() const {
    AudioManager::instance->PlaySE(sound);
    openSilently();
}

void LidPair::openSilently() const {
    if (closed) eng::hide(*closed);
    eng::show(*open);
    *isClosed = false;
}

void LidPair::shut() const {
    AudioManager::instance->PlaySE(sound);
    if (closed) eng::show(*closed);
    eng::hide(*open);
    *isClosed = true;
}

bool backOrShut(const LidPair& lid, Move* move, const std::string& parent) {
    if (*lid.isClosed) {
        if (move) move->OnMove(parent);
        return true;
    }
    lid.shut();
    return false;
}

void closeViewOrShut(const eng::ObjRef& view, const LidPair& lid) {
    if (!*lid.isClosed) lid.shut();
    else eng::hide(view);
}

void RowSelector::restoreFirst() const {
    for (size_t i = 0; i < states.size(); ++i) eng::setShown(*states[i], i == 0);
    *code = codes[0];
}

void RowSelector::advanceFrom(int i) const {
    AudioManager::instance->PlaySE(1);
    size_t next = (size_t(i) + 1) % states.size();
    for (size_t k = 0; k < states.size(); ++k) eng::setShown(*states[k], k == next);
    *code = codes[next];
}

// ---- drawn feedback ------------------------------------------------------------------

void ShakeCue::play() {
    if (!playing()) baseX_ = object()->position.x;
    t_ = 0;
    eng::engine().markDirty();
}

void ShakeCue::stop() {
    if (!playing()) return;
    t_ = -1;
    object()->position.x = baseX_;
    object()->tint = eng::Color();
    eng::engine().markDirty();
}

void ShakeCue::onFrame() {
    if (!playing()) return;
    t_ += eng::engine().deltaTime();
    eng::Object* o = object();
    if (t_ >= kLength) {
        stop();
        ended();
    } else {
        float fade = 1 - t_ / kLength;
        o->position.x = baseX_ + 12 * fade * std::sin(t_ * 2 * 3.14159265f * 7);
        // Red at once, back to its own colours as the shake dies down.
        o->tint = eng::Color{1, 1 - 0.45f * fade, 1 - 0.45f * fade, 1};
    }
    eng::engine().markDirty();
}

ENG_REGISTER(ShakeCue, c) {}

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

int EntryStrip::cells() const { return std::max<int>(slots > 0 ? slots : int(answer_.size()), 1); }

void EntryStrip::enter(const std::string& token) {
    // A press during the cue starts the next entry at once.
    if (playing()) {
        stop();
        entries_.clear();
    }
    entries_.push_back(token);
    if (int(entries_.size()) > cells()) entries_.erase(entries_.begin());
    eng::engine().markDirty();
    size_t n = answer_.size();
    if (n == 0 || entries_.size() < n) return;
    if (!std::equal(answer_.begin(), answer_.end(), entries_.end() - long(n))) play();
}

void EntryStrip::clear() {
    entries_.clear();
    eng::engine().markDirty();
}

void EntryStrip::ended() { clear(); }

void EntryStrip::onDraw(eng::Renderer& r, const eng::Rect& world, float alpha) {
    int n = cells();
    float cw = world.w / float(n);
    float scale = object()->size.y > 0 ? world.h / object()->size.y : 1;
    for (size_t i = 0; i < entries_.size() && int(i) < n; ++i) {
        eng::Rect cell{world.x + cw * float(i), world.y, cw, world.h};
        float side = std::min(cell.w, cell.h) * 0.72f;
        eng::Rect in{cell.x + (cell.w - side) / 2, cell.y + (cell.h - side) / 2, side, side};
        auto k = std::find(tokens.begin(), tokens.end(), entries_[i]);
        size_t at = size_t(k - tokens.begin());
        if (k != tokens.end() && at < pictures.size() && !pictures[at].empty()) {
            r.drawPicture(pictures[at].path, in, eng::Color{1, 1, 1, alpha}, 0);
        } else {
            eng::Color c = text_color;
            c.a *= alpha;
            r.drawText(entries_[i], cell, text_size * scale, c, eng::TextAlign::Center);
        }
    }
}

ENG_REGISTER(EntryStrip, c) {
    c.field("tokens", &EntryStrip::tokens);
    c.field("pictures", &EntryStrip::pictures);
    c.field("slots", &EntryStrip::slots);
    c.field("text_size", &EntryStrip::text_size);
    c.field("text_color", &EntryStrip::text_color);
}
