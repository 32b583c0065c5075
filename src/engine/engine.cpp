#include "engine/engine.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/registry.h"

namespace eng {

namespace {
Engine* g_current = nullptr;

double realSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Walks a drawing pass without drawing: every picture it would draw is prefetched at
// its drawn size instead.
class PrefetchPass : public Renderer {
public:
    explicit PrefetchPass(Renderer& r) : r_(r) {}
    void beginFrame(Color) override {}
    bool drawPicture(const std::string& path, const Rect& dst, Color, float) override {
        r_.prefetch(path, dst.w, dst.h);
        return true;
    }
    void fillRect(const Rect&, Color) override {}
    void strokeRect(const Rect&, Color, float) override {}
    void drawText(const std::string&, const Rect&, float, Color, TextAlign) override {}
    void measureText(const std::string& text, float size, float wrapWidth, float* w, float* h) override {
        r_.measureText(text, size, wrapWidth, w, h);
    }
    void endFrame() override {}
    void prepare(const std::string& path, float w, float h) override { r_.prefetch(path, w, h); }
    bool hasPicture(const std::string& path) override { return r_.hasPicture(path); }
    bool saveScreenshot(const std::string&) override { return false; }

private:
    Renderer& r_;
};

// Draws through to another renderer with every colour multiplied by a tint and every
// rectangle moved down: an object's tint, the pressed look.
class TintPass : public Renderer {
public:
    TintPass(Renderer& r, Color tint, float dy) : r_(r), t_(tint), dy_(dy) {}
    void beginFrame(Color c) override { r_.beginFrame(c); }
    bool drawPicture(const std::string& path, const Rect& dst, Color c, float degrees) override {
        return r_.drawPicture(path, moved(dst), mul(c), degrees);
    }
    void fillRect(const Rect& dst, Color c) override { r_.fillRect(moved(dst), mul(c)); }
    void strokeRect(const Rect& dst, Color c, float width) override { r_.strokeRect(moved(dst), mul(c), width); }
    void drawText(const std::string& text, const Rect& box, float size, Color c, TextAlign a) override {
        r_.drawText(text, moved(box), size, mul(c), a);
    }
    void measureText(const std::string& text, float size, float wrapWidth, float* w, float* h) override {
        r_.measureText(text, size, wrapWidth, w, h);
    }
    void endFrame() override { r_.endFrame(); }
    void prepare(const std::string& path, float w, float h) override { r_.prepare(path, w, h); }
    bool hasPicture(const std::string& path) override { return r_.hasPicture(path); }
    bool saveScreenshot(const std::string& file) override { return r_.saveScreenshot(file); }
    void prefetch(const std::string& path, float w, float h) override { r_.prefetch(path, w, h); }
    void finishPrefetched(double seconds) override { r_.finishPrefetched(seconds); }

private:
    Color mul(Color c) const { return Color{c.r * t_.r, c.g * t_.g, c.b * t_.b, c.a * t_.a}; }
    Rect moved(Rect r) const {
        r.y += dy_;
        return r;
    }
    Renderer& r_;
    Color t_;
    float dy_;
};

bool isWhite(const Color& c) { return c.r == 1 && c.g == 1 && c.b == 1 && c.a == 1; }

// The scale of an object's drawing, its own and its parents'.
Vec2 worldScale(const Object* o) {
    Vec2 s{1, 1};
    for (; o; o = o->parent()) s = {s.x * o->scale.x, s.y * o->scale.y};
    return s;
}
void fillNamedPictures(const nlohmann::json& n, float w, float h, Renderer& r) {
    if (n.is_string()) {
        const std::string& s = n.get_ref<const std::string&>();
        if (s.size() > 4 && s.size() < 256 && s.compare(s.size() - 4, 4, ".svg") == 0) r.fill(s, w, h);
    } else if (n.is_structured()) {
        for (auto& c : n) fillNamedPictures(c, w, h, r);
    }
}
}  // namespace

Engine* Engine::current() { return g_current; }

Engine::Engine(Platform& platform, Options options) : platform_(platform), options_(std::move(options)) {
    g_current = this;
    store_ = openStore(options_.savePath);
    loadTexts();
    lastNow_ = platform_.now();
    nextFrameAt_ = lastNow_;
}

Engine::~Engine() {
    // Components may reach the engine while they are torn down.
    sceneRoots_.clear();
    keptRoots_.clear();
    store_.reset();
    if (g_current == this) g_current = nullptr;
}

// ---- texts -----------------------------------------------------------------------

void Engine::loadTexts() {
    textLanguage_ = textLanguageFor(platform_.systemLanguage());
    std::string dir = options_.assetRoot + "/text";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return;  // assets without texts (tests)
    std::string err;
    if (texts_.load(dir + "/" + textLanguage_ + ".json", &err)) return;
    log().error("text: " + err);
    if (textLanguage_ == "en") return;
    textLanguage_ = "en";
    if (texts_.load(dir + "/en.json", &err)) log().info("text: showing the English texts instead");
    else log().error("text: " + err);
}

std::string Engine::text(const std::string& key, const TextArgs& args) {
    if (const std::string* t = texts_.find(key)) return formatText(*t, args);
    if (missingKeys_.insert(key).second) log().error("text: no text for the key \"" + key + "\"");
    return key;
}

// ---- scenes ----------------------------------------------------------------------

bool Engine::startScene(const std::string& name) {
    if (!doLoadScene(name)) return false;
    prefetchNamedScenes(name);
    return true;
}

namespace {
void namedScenes(const nlohmann::json& n, const std::string& assetRoot, std::vector<std::string>& out) {
    if (n.is_string()) {
        const std::string& s = n.get_ref<const std::string&>();
        if (s.empty() || s.size() > 64 || s.find_first_of("/\\.") != std::string::npos) return;
        if (std::find(out.begin(), out.end(), s) != out.end()) return;
        std::error_code ec;
        if (std::filesystem::is_regular_file(assetRoot + "/scenes/" + s + ".json", ec)) out.push_back(s);
    } else if (n.is_structured()) {
        for (auto& c : n) namedScenes(c, assetRoot, out);
    }
}

void componentFields(const TemplateNode& n, const std::string& assetRoot, std::vector<std::string>& out) {
    for (auto& c : n.components)
        if (c.fields) namedScenes(*c.fields, assetRoot, out);
    for (auto& c : n.children) componentFields(c, assetRoot, out);
}
}  // namespace

// A scene that names another in its components' fields (the splash its title, say)
// is likely to go there: that scene's pictures are prefetched.
void Engine::prefetchNamedScenes(const std::string& name) {
    if (!drawEachFrame_) return;
    auto t = loadTemplate("scenes/" + name);
    if (!t) return;
    std::vector<std::string> next;
    for (auto& root : t->objects) componentFields(root, options_.assetRoot, next);
    componentFields(t->root, options_.assetRoot, next);
    for (auto& n : next)
        if (n != name) prefetchTemplate("scenes/" + n, nullptr);
}

void Engine::loadScene(const std::string& name) { pendingScene_ = name; }

// ---- objects ---------------------------------------------------------------------

std::vector<Object*> Engine::roots() const {
    std::vector<Object*> out;
    for (auto& r : sceneRoots_) out.push_back(r.get());
    for (auto& r : keptRoots_) out.push_back(r.get());
    std::stable_sort(out.begin(), out.end(), [](Object* a, Object* b) { return a->layer < b->layer; });
    return out;
}

std::vector<Object*> Engine::sceneRoots() const {
    std::vector<Object*> out;
    for (auto& r : sceneRoots_) out.push_back(r.get());
    return out;
}

void Engine::forEachObject(const std::function<void(Object&)>& fn) const {
    std::function<void(Object&)> walk = [&](Object& o) {
        fn(o);
        for (size_t i = 0; i < o.children().size(); ++i) walk(*o.children()[i]);
    };
    for (Object* r : roots()) walk(*r);
}

Object* Engine::find(const std::string& name) const {
    Object* found = nullptr;
    forEachObject([&](Object& o) {
        if (!found && o.name == name && o.activeInHierarchy()) found = &o;
    });
    return found;
}

std::vector<Object*> Engine::findWithTag(const std::string& tag) const {
    std::vector<Object*> out;
    forEachObject([&](Object& o) {
        if (o.tag == tag && o.activeInHierarchy()) out.push_back(&o);
    });
    return out;
}

Component* Engine::findComponent(const std::string& className) const {
    Component* found = nullptr;
    forEachObject([&](Object& o) {
        if (!found && !o.destroyedInHierarchy()) found = o.getComponent(className);
    });
    return found;
}

void Engine::keepAlive(Object* o) {
    if (!o) return;
    std::shared_ptr<Object> keep;
    if (o->parent()) {
        keep = o->parent()->detachChild(o);
    } else {
        auto it = std::find_if(sceneRoots_.begin(), sceneRoots_.end(), [o](auto& r) { return r.get() == o; });
        if (it == sceneRoots_.end()) return;  // already kept
        keep = *it;
        sceneRoots_.erase(it);
    }
    if (keep) keptRoots_.push_back(std::move(keep));
}

Object* Engine::createRoot(const std::string& name) {
    sceneRoots_.push_back(std::make_shared<Object>(name));
    sceneRoots_.back()->size = {float(kLogicalWidth), float(kLogicalHeight)};
    markDirty();
    return sceneRoots_.back().get();
}

// ---- handlers --------------------------------------------------------------------

Component* Engine::handlerTarget(Object* from, const std::string& className) const {
    for (Object* o = from; o; o = o->parent())
        if (Component* c = o->getComponent(className)) return c;
    for (Object* r : roots())
        if (r->name == className && !r->destroyed())
            if (Component* c = r->getComponent(className)) return c;
    return nullptr;
}

bool Engine::call(Object* from, const Binding& b) {
    if (b.empty()) return false;
    const ClassInfo* ci = Registry::get().find(b.className);
    const HandlerInfo* h = ci ? ci->handler(b.handler) : nullptr;
    if (!h) {
        log().error("no handler " + b.target());
        return false;
    }
    Component* target = handlerTarget(from, b.className);
    if (!target) {
        log().error("no " + b.className + " on the control or its parents, nor a root of that name, for " + b.target());
        return false;
    }
    HandlerArg arg;
    arg.kind = h->arg;
    switch (h->arg) {
        case ArgKind::None: break;
        case ArgKind::Int: arg.i = std::atoi(b.argText.c_str()); break;
        case ArgKind::String: arg.s = b.argText; break;
        case ArgKind::Object: arg.obj = from ? from->findChild(b.argText) : nullptr; break;
    }
    h->call(*target, arg);
    markDirty();
    return true;
}

// ---- input -----------------------------------------------------------------------

namespace {
bool bindsHandlers(const Control* c) { return c && (!c->tap.empty() || !c->down.empty() || !c->up.empty()); }
}  // namespace

bool Engine::isControl(const Object& o) const {
    if (o.getComponent<Slider>()) return true;
    auto* c = o.getComponent<Control>();
    return bindsHandlers(c) || (c && c->blocksTaps);
}

Object* Engine::hitTest(float x, float y) const {
    Object* hit = nullptr;
    // Drawing order: the last control drawn under the point is the topmost.
    std::function<void(Object&)> walk = [&](Object& o) {
        if (!o.active() || o.destroyed()) return;
        if (isControl(o) && o.worldRect().contains(x, y)) hit = &o;
        for (size_t i = 0; i < o.children().size(); ++i) walk(*o.children()[i]);
    };
    for (Object* r : roots()) walk(*r);
    return hit;
}

std::vector<std::pair<Object*, Rect>> Engine::controlsInDrawOrder() const {
    std::vector<std::pair<Object*, Rect>> out;
    std::function<void(Object&)> walk = [&](Object& o) {
        if (!o.active() || o.destroyed()) return;
        if (isControl(o)) out.emplace_back(&o, o.worldRect());
        for (size_t i = 0; i < o.children().size(); ++i) walk(*o.children()[i]);
    };
    for (Object* r : roots()) walk(*r);
    return out;
}

void Engine::dispatchInput(const InputEvent& e) {
    using T = InputEvent::Type;
    switch (e.type) {
        case T::PointerDown: {
            Object* o = hitTest(e.x, e.y);
            pressed_ = ObjRef(o);
            Object* wasDrawn = pressedLook();
            press_ = PressLook();
            if (o && bindsHandlers(o->getComponent<Control>())) press_ = PressLook{ObjRef(o), e.x, e.y, frames_, true};
            if (pressedLook() != wasDrawn) markDirty();
            if (!o) break;
            if (auto* s = o->getComponent<Slider>()) s->dragTo(e.x);
            if (auto* c = o->getComponent<Control>()) call(o, c->down);
            break;
        }
        case T::PointerMove: {
            Object* o = pressed_.get();
            if (o && !o->destroyedInHierarchy())
                if (auto* s = o->getComponent<Slider>()) s->dragTo(e.x);
            break;
        }
        case T::PointerUp: {
            Object* under = hitTest(e.x, e.y);
            Object* o = pressed_.get();
            bool wasPressed = o != nullptr;
            if (!o) o = under;
            pressed_ = ObjRef();
            press_.held = false;  // the look may outlast the release: updatePressLook
            if (!o || o->destroyedInHierarchy()) break;
            auto* c = o->getComponent<Control>();
            if (!c) break;
            ObjRef keep(o);
            call(o, c->up);
            // A tap is a press and release on the same control.
            if (wasPressed && under == o && keep && o->activeInHierarchy()) call(o, c->tap);
            break;
        }
        case T::KeyDown:
            if (!held_.count(e.key)) pressedNow_.insert(e.key);
            held_.insert(e.key);
            break;
        case T::KeyUp: held_.erase(e.key); break;
        case T::Pause: pause(true); break;
        case T::Resume: pause(false); break;
        case T::Quit: quitRequested_ = true; break;
    }
}

// ---- frame -----------------------------------------------------------------------

void Engine::collectComponents(std::vector<Component*>& out, bool activeOnly) const {
    std::function<void(Object&)> walk = [&](Object& o) {
        if (o.destroyed()) return;
        if (activeOnly && !o.active()) return;
        for (auto& c : o.components())
            if (!c->removed()) out.push_back(c.get());
        for (size_t i = 0; i < o.children().size(); ++i) walk(*o.children()[i]);
    };
    for (Object* r : roots()) walk(*r);
}

void Engine::runFirstFrames() {
    // First-frame steps may create objects whose first frames then run too.
    for (int guard = 0; guard < 64; ++guard) {
        std::vector<Component*> all;
        collectComponents(all, true);
        bool any = false;
        for (Component* c : all) {
            auto token = lifeToken(c);
            if (token.expired() || c->firstFrameDone_ || !c->created_) continue;
            if (!c->object() || !c->object()->activeInHierarchy()) continue;
            c->firstFrameDone_ = true;
            any = true;
            c->onFirstFrame();
        }
        if (!any) return;
    }
}

void Engine::frame() {
    double now = platform_.now();
    // Game time starts at the first frame, whatever loading the first scene took.
    double elapsed = frames_ == 0 ? 0.0 : std::max(now - lastNow_, 0.0);
    double period = 1.0 / fps_;
    if (waitedForInput_) {
        // Nothing moved while the engine waited: the clock keeps real time so timers
        // fall due when they should, and what starts now steps from one frame.
        dt_ = float(std::min(elapsed, period));
        time_ += elapsed;
        waitedForInput_ = false;
    } else {
        // A frame on schedule is one period exactly: a fade or a timer then ends on the
        // same frame in a window as in the driver, not a frame later because this one
        // began a fraction of a millisecond early. The frame pacing keeps the mean at
        // one period, so game time does not drift from real time.
        if (std::fabs(elapsed - period) < 0.25 * period) elapsed = period;
        dt_ = float(std::min(elapsed, 0.1));
        time_ += dt_;
    }
    lastNow_ = now;
    ++frames_;
    pressedNow_.clear();

    events_.clear();
    platform_.pollEvents(events_);

    runFirstFrames();
    for (auto& e : events_) dispatchInput(e);

    std::vector<Component*> comps;
    collectComponents(comps, true);
    for (Component* c : comps) {
        auto token = lifeToken(c);
        if (token.expired() || !c->firstFrameDone_) continue;
        if (!c->object()->activeInHierarchy()) continue;
        c->onFrame();
    }

    // Timers and routines due now; those they start wait for a later frame.
    auto timers = std::move(timers_);
    timers_.clear();
    for (auto& t : timers) {
        if (t.owner.expired()) continue;
        if (t.due <= time_ + 1e-9) t.fn();
        else timers_.push_back(std::move(t));
    }
    auto routines = std::move(routines_);
    routines_.clear();
    for (auto& r : routines) {
        if (r.owner.expired()) continue;
        if (r.due <= time_ + 1e-9) {
            double wait = r.step();
            if (wait < 0 || r.owner.expired()) continue;
            r.due = time_ + wait;
        }
        routines_.push_back(std::move(r));
    }

    comps.clear();
    collectComponents(comps, true);
    for (Component* c : comps) {
        auto token = lifeToken(c);
        if (token.expired() || !c->firstFrameDone_) continue;
        if (!c->object()->activeInHierarchy()) continue;
        c->onGui();
    }

    endOfFrame();
    store_->commitIfDirty(time_);  // one save point for everything this frame's handlers did
    updatePressLook();
    double drawStart = realSeconds();
    if (drawEachFrame_) {
        draw();
        redrawRun_ = redrew_ ? redrawRun_ + 1 : 0;
        // Prefetching waits for a frame with time left over, and never delays the frames
        // that answer a change (a tap, or taps in a row): only idle frames and the
        // frames of an animation, the third redraw in a row and on, do it.
        bool spare = (redrawRun_ == 0 || redrawRun_ >= 3) && realSeconds() - drawStart < 0.5 / fps_;
        if (spare) runPrefetch(kPrefetchBudget);
        // The fill in the same frames, the splash's fade among them: the workers make
        // what it hands over only when no drawn picture waits.
        if (spare && prefetchQueue_.empty()) runFill();
    } else {
        redrew_ = false;
    }

    nextFrameAt_ += 1.0 / fps_;
    double after = platform_.now();
    if (nextFrameAt_ < after - 1.0 / fps_) nextFrameAt_ = after;  // fell behind: do not race to catch up
    double due = nextDueAt();
    if (due > nextFrameAt_ && platform_.waitForInput(due)) {
        waitedForInput_ = true;
        nextFrameAt_ = platform_.now();
        return;
    }
    platform_.waitUntil(nextFrameAt_);
}

// On the platform's clock, when the next frame has something to do without input:
// the next frame's slot while anything draws, animates, loads, prefetches or saves;
// else the first timer or routine due, a second away at the most. Anything that
// animates marks the frame dirty each frame, so a frame that drew nothing has nothing
// moving; the second's frame is for whatever reads the clock without drawing.
double Engine::nextDueAt() const {
    if (!drawEachFrame_ || redrew_ || dirty_ || !events_.empty() || !pendingScene_.empty() ||
        !prefetchQueue_.empty() || !fillQueue_.empty() || !destroyQueue_.empty() || press_.control.get() || store_->dirty())
        return nextFrameAt_;
    double due = time_ + 1.0;
    for (auto& t : timers_)
        if (!t.owner.expired()) due = std::min(due, t.due);
    for (auto& r : routines_)
        if (!r.owner.expired()) due = std::min(due, r.due);
    return lastNow_ + (due - time_);
}

void Engine::queueDestroy(Object* o) {
    destroyQueue_.push_back(ObjRef(o));
    markDirty();
}

void Engine::endOfFrame() {
    auto queue = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (auto& ref : queue) {
        Object* o = ref.get();
        if (!o) continue;
        if (o->parent()) {
            o->parent()->detachChild(o);
        } else {
            auto drop = [o](std::vector<std::shared_ptr<Object>>& v) {
                v.erase(std::remove_if(v.begin(), v.end(), [o](auto& r) { return r.get() == o; }), v.end());
            };
            drop(sceneRoots_);
            drop(keptRoots_);
        }
    }
    // Removed components.
    std::function<void(Object&)> sweep = [&](Object& o) {
        auto& cs = o.components_;
        cs.erase(std::remove_if(cs.begin(), cs.end(), [](auto& c) { return c->removed(); }), cs.end());
        for (size_t i = 0; i < o.children().size(); ++i) sweep(*o.children()[i]);
    };
    for (Object* r : roots()) sweep(*r);

    if (!pendingScene_.empty()) {
        std::string name = std::move(pendingScene_);
        pendingScene_.clear();
        if (doLoadScene(name)) prefetchNamedScenes(name);
    }
}

void Engine::pause(bool paused) {
    std::vector<Component*> comps;
    collectComponents(comps, false);
    for (Component* c : comps)
        if (!lifeToken(c).expired()) c->onPause(paused);
}

void Engine::quit() {
    std::vector<Component*> comps;
    collectComponents(comps, false);
    for (Component* c : comps)
        if (!lifeToken(c).expired()) c->onQuit();
}

// ---- timers ----------------------------------------------------------------------

void Engine::invoke(Component* owner, double delay, std::function<void()> fn) {
    timers_.push_back({lifeToken(owner), time_ + delay, std::move(fn)});
}

void Engine::startRoutine(Component* owner, std::function<double()> step) {
    // The first step runs in this frame's routine pass (or the next frame's, when
    // started from inside that pass).
    routines_.push_back({lifeToken(owner), time_, std::move(step)});
}

// ---- drawing ---------------------------------------------------------------------

Object* Engine::pressedLook() const { return press_.control.get(); }

void Engine::updatePressLook() {
    Object* wasDrawn = pressedLook();
    if (!wasDrawn) return;
    Object* o = wasDrawn;
    if (o->destroyedInHierarchy()) {
        o = nullptr;
    } else if (!o->activeInHierarchy()) {
        // Handed to the sibling control that took its place under the press.
        Object* next = nullptr;
        if (Object* parent = o->parent())
            for (auto& sib : parent->children())
                if (sib.get() != o && sib->activeInHierarchy() && !sib->destroyedInHierarchy() && isControl(*sib) &&
                    !sib->getComponent<Slider>() && sib->worldRect().contains(press_.x, press_.y))
                    next = sib.get();
        o = next;
    }
    bool over = !press_.held && frames_ >= press_.downFrame + kPressFrames;
    if (!o || over) press_ = PressLook();
    else press_.control = ObjRef(o);
    if (pressedLook() != wasDrawn) markDirty();
}

void Engine::drawObject(Object& o, Renderer& r) {
    if (!o.active() || o.destroyed()) return;
    Color tint = o.tint;
    float dy = 0;
    if (pressedLook() == &o) {
        tint = Color{tint.r * kPressShade, tint.g * kPressShade, tint.b * kPressShade, tint.a};
        dy = kPressDepth;
    }
    if (!isWhite(tint) || dy != 0) {
        TintPass tinted(r, tint, dy);
        drawObjectAs(o, tinted);
    } else {
        drawObjectAs(o, r);
    }
}

void Engine::drawObjectAs(Object& o, Renderer& r) {
    Rect world = o.worldRect();
    float alpha = o.worldAlpha();
    for (auto& c : o.components())
        if (!c->removed()) c->onDraw(r, world, alpha);
    for (size_t i = 0; i < o.children().size(); ++i) drawObject(*o.children()[i], r);
}

void Engine::draw() {
    redrew_ = false;
    if (!dirty_) return;
    dirty_ = false;
    redrew_ = true;
    Renderer& r = platform_.renderer();
    auto all = roots();
    r.beginFrame(Color{0.23f, 0.18f, 0.18f, 1});
    // Everything this frame needs is asked for first, so pictures not made yet are
    // made side by side rather than one after another as the frame reaches them.
    PrefetchPass ahead(r);
    for (Object* root : all) drawObject(*root, ahead);
    for (Object* root : all) drawObject(*root, r);
    r.endFrame();
}

// ---- prefetch --------------------------------------------------------------------

void Engine::prefetchTemplate(const std::string& resPath, Object* parent) {
    if (!drawEachFrame_) return;
    prefetchQueue_.push_back({resPath, ObjRef(), ObjRef(parent)});
}

void Engine::prefetchObject(Object* o) {
    if (!drawEachFrame_ || !o) return;
    prefetchQueue_.push_back({"", ObjRef(o), ObjRef()});
}

void Engine::prefetchNode(const TemplateNode& n, Vec2 parentSize, Vec2 parentScale, Renderer& r, bool root,
                          bool fill) {
    const TemplateNode* node = n.contents();
    if (!node) return;  // said when it is built
    // Sized and scaled as buildNode places it: the placed root, then the node over it.
    Vec2 size = parentSize, own{1, 1};
    for (const TemplateNode* m : {node, &n}) {
        if (m->rect) size = {m->rect->w, m->rect->h};
        if (m->scale) own = *m->scale;
    }
    // A hidden part (a zoom view) waits until its stage is shown: prefetchObject.
    // The store's fill takes those too: it holds no textures.
    if (n.active && !*n.active && !fill) return;
    if (root) own = {1, 1};  // instantiate() puts a template's root at scale 1
    Vec2 scale{parentScale.x * own.x, parentScale.y * own.y};
    float w = std::fabs(size.x * scale.x), h = std::fabs(size.y * scale.y);
    if (node->picture) {
        if (fill) r.fill(*node->picture, w, h);
        else r.prefetch(*node->picture, w, h);
    }
    // The pictures a component swaps in (animation frames, state looks), at the node's size.
    if (fill)
        for (auto& c : node->components)
            if (c.fields) fillNamedPictures(*c.fields, w, h, r);
    for (auto& c : node->children) prefetchNode(c, size, scale, r, false, fill);
}

void Engine::fillTemplates(std::vector<std::string> resPaths, Object* parent) {
    Vec2 screen{float(kLogicalWidth), float(kLogicalHeight)};
    fillTemplates(std::move(resPaths), parent ? parent->size : screen, worldScale(parent));
}

void Engine::fillTemplates(std::vector<std::string> resPaths, Vec2 parentSize, Vec2 parentScale) {
    if (!drawEachFrame_) return;
    fillQueue_.assign(resPaths.begin(), resPaths.end());
    fillSize_ = parentSize;
    fillScale_ = parentScale;
}

// A few templates a frame: each is a read of its pictures' files and a hand-over to
// the renderer's workers, which rasterise only when no drawn picture waits.
void Engine::runFill() {
    Renderer& r = platform_.renderer();
    for (int i = 0; i < 4 && !fillQueue_.empty();) {
        std::string resPath = std::move(fillQueue_.front());
        fillQueue_.pop_front();
        // Each move hands over the whole list again, in its own order: a template
        // walked at this placement before has nothing new for the store.
        char at[64];
        std::snprintf(at, sizeof at, "@%gx%g*%gx%g", fillSize_.x, fillSize_.y, fillScale_.x, fillScale_.y);
        if (!filled_.insert(resPath + at).second) continue;
        ++i;
        auto t = loadTemplate(resPath);
        if (!t) continue;
        Vec2 screen{float(kLogicalWidth), float(kLogicalHeight)};
        if (!t->scene) prefetchNode(t->root, fillSize_, fillScale_, r, true, true);
        else
            for (auto& o : t->objects) prefetchNode(o, screen, {1, 1}, r, false, true);
    }
}

void Engine::runPrefetch(double seconds) {
    Renderer& r = platform_.renderer();
    double until = realSeconds() + seconds;
    while (!prefetchQueue_.empty() && realSeconds() < until) {
        PrefetchItem item = std::move(prefetchQueue_.front());
        prefetchQueue_.pop_front();
        if (!item.resPath.empty()) {
            auto t = loadTemplate(item.resPath);
            Object* parent = item.parent.get();
            Vec2 size = parent ? parent->size : Vec2{float(kLogicalWidth), float(kLogicalHeight)};
            if (t && !t->scene) prefetchNode(t->root, size, worldScale(parent), r, true);
            if (t && t->scene)
                for (auto& o : t->objects) prefetchNode(o, {float(kLogicalWidth), float(kLogicalHeight)}, {1, 1}, r, false);
        } else if (Object* o = item.object.get()) {
            PrefetchPass pass(r);
            std::function<void(Object&)> walk = [&](Object& x) {
                if (x.destroyed()) return;
                Rect world = x.worldRect();
                for (auto& c : x.components())
                    if (!c->removed()) c->onDraw(pass, world, 1.0f);
                for (size_t i = 0; i < x.children().size(); ++i) walk(*x.children()[i]);
            };
            walk(*o);
        }
    }
    // Uploading what the renderer finished has a budget of its own, so a long queue
    // cannot starve it and leave the uploads to the tap's frame.
    r.finishPrefetched(seconds);
}

}  // namespace eng
