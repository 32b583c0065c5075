#include "game/stages/stage_kit.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/ui.h"

#include <functional>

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

eng::Object* LidPair::foldHost() const {
    if (closed && closed->get()) return closed->get();
    return host ? host->get() : nullptr;
}

void LidPair::openSilently() const {
    LidFold::finish(foldHost());
    if (closed) eng::hide(*closed);
    eng::show(*open);
    *isClosed = false;
}

void LidPair::shut() const {
    AudioManager::instance->PlaySE(sound);
    if (eng::Object* o = open->get(); o && o->activeInHierarchy()) LidFold::start(foldHost(), o, swing);
    if (closed) eng::show(*closed);
    eng::hide(*open);
    *isClosed = true;
}

void LidFold::start(eng::Object* host, eng::Object* open, Swing swing) {
    if (!host || !open) return;
    finish(host);
    auto* fold = static_cast<LidFold*>(
        host->addComponent(std::make_unique<LidFold>(), eng::Registry::get().find("LidFold")));
    fold->from_ = open->worldRect();
    fold->swing_ = swing;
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
    float k = 1 - 0.9f * (1 - (1 - u) * (1 - u));  // folded part left: 1 -> 0.1, fast at first
    float a = alpha * (1 - u * u);
    if (a <= 0) return;
    // Each part keeps its place relative to the hinge line, squeezed towards it.
    auto fold = [&](eng::Rect p) {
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

ENG_REGISTER(LidFold, c) {}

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

float CueLook::offset(float t) {
    if (t < 0 || t >= kLength) return 0;
    return 12 * (1 - t / kLength) * std::sin(t * 2 * 3.14159265f * 7);
}

eng::Color CueLook::tint(float t) {
    if (t < 0 || t >= kLength) return eng::Color();
    float fade = 1 - t / kLength;
    return eng::Color{1, 1 - 0.45f * fade, 1 - 0.45f * fade, 1};
}

void ShakeCue::play() {
    if (!playing()) {
        baseX_.clear();
        for (auto& p : parts) baseX_.push_back(p ? p->position.x : 0);
    }
    t_ = 0;
    eng::engine().markDirty();
}

void ShakeCue::stop() {
    if (!playing()) return;
    t_ = -1;
    for (size_t i = 0; i < parts.size() && i < baseX_.size(); ++i) {
        if (eng::Object* o = parts[i].get()) {
            o->position.x = baseX_[i];
            o->tint = eng::Color();
        }
    }
    eng::engine().markDirty();
}

void ShakeCue::onFrame() {
    if (!playing()) return;
    t_ += eng::engine().deltaTime();
    if (t_ >= CueLook::kLength) {
        stop();
        return;
    }
    for (size_t i = 0; i < parts.size() && i < baseX_.size(); ++i) {
        if (eng::Object* o = parts[i].get()) {
            o->position.x = baseX_[i] + CueLook::offset(t_);
            o->tint = CueLook::tint(t_);
        }
    }
    eng::engine().markDirty();
}

ENG_REGISTER(ShakeCue, c) { c.field("parts", &ShakeCue::parts); }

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
        t_ = -1;
        entries_.clear();
    }
    entries_.push_back(token);
    if (int(entries_.size()) > cells()) entries_.erase(entries_.begin());
    eng::engine().markDirty();
    size_t n = answer_.size();
    if (n == 0 || entries_.size() < n) return;
    if (!std::equal(answer_.begin(), answer_.end(), entries_.end() - long(n))) t_ = 0;
}

void EntryStrip::clear() {
    entries_.clear();
    t_ = -1;
    eng::engine().markDirty();
}

void EntryStrip::onFrame() {
    if (!playing()) return;
    t_ += eng::engine().deltaTime();
    if (t_ >= CueLook::kLength) clear();
    eng::engine().markDirty();
}

void EntryStrip::onDraw(eng::Renderer& r, const eng::Rect& world, float alpha) {
    eng::Rect box = world;
    if (area.size() == 4 && object()->size.x > 0 && object()->size.y > 0) {
        float sx = world.w / object()->size.x, sy = world.h / object()->size.y;
        box = {world.x + area[0] * sx, world.y + area[1] * sy, area[2] * sx, area[3] * sy};
    }
    float scale = object()->size.y > 0 ? world.h / object()->size.y : 1;
    box.x += CueLook::offset(t_) * scale;
    eng::Color tint = CueLook::tint(t_);
    tint.a = alpha;
    int n = cells();
    float cw = box.w / float(n);
    for (int i = 0; i < n; ++i) {
        eng::Rect c{box.x + cw * float(i), box.y, cw, box.h};
        float side = std::min(c.w, c.h);
        eng::Rect sq{c.x + (c.w - side) / 2, c.y + (c.h - side) / 2, side, side};
        if (!cell.empty()) r.drawPicture(cell.path, sq, tint, 0);
        if (size_t(i) >= entries_.size()) continue;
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

bool StateLook::holds(const std::string& when) {
    if (!when.empty() && when[0] == '!') return !holds(when.substr(1));
    Global* g = Global::instance;
    if (!g) return false;
    auto colon = when.find(':');
    if (colon == std::string::npos) return false;
    std::string kind = when.substr(0, colon), arg = when.substr(colon + 1);
    if (kind == "flag") {
        bool* f = g->flag(arg);
        return f && *f;
    }
    int n = -1;
    try {
        n = std::stoi(arg);
    } catch (...) {
        return false;
    }
    if (kind == "found") return g->found(n);
    if (kind == "used") return g->used(n);
    return false;
}

void StateLook::onFirstFrame() {
    if (!holds(when)) return;
    if (auto* img = object()->getComponent<eng::Image>(); img && !picture.empty()) img->setPicture(picture);
    if (rotation != 0) object()->rotation = rotation;
    eng::engine().markDirty();
}

ENG_REGISTER(StateLook, c) {
    c.field("when", &StateLook::when);
    c.field("picture", &StateLook::picture);
    c.field("rotation", &StateLook::rotation);
}
