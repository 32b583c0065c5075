/*
 * Links scene objects into a tree and answers questions about a node by walking its parent links:
 * whether it is live, where it lies, how opaque it is. Adding a child or component, switching an
 * object on or off and removing a component mark the current engine dirty; with no current engine
 * that step is skipped. Removal only sets a flag here, and lookups by name do not return flagged
 * objects or components.
 */
#include "engine/object.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/registry.h"

namespace eng {

const std::string& Component::className() const {
    static const std::string none;
    return class_ ? class_->name : none;
}

// Expires when the component is freed or removeSelf drops life_, so a holder can tell that it has
// ended without touching it.
std::weak_ptr<int> lifeToken(Component* c) { return c->life_; }

void Component::removeSelf() {
    if (removed_) return;
    removed_ = true;
    life_.reset();  // its timers and routines end with it
    if (Engine::current()) Engine::current()->markDirty();
}

Object::Object(std::string n) : name(std::move(n)) {}
Object::~Object() = default;

void Object::setActive(bool on) {
    if (active_ == on) return;
    active_ = on;
    if (Engine::current()) Engine::current()->markDirty();
}

bool Object::activeInHierarchy() const {
    for (const Object* o = this; o; o = o->parent_)
        if (!o->active_ || o->destroyed_) return false;
    return true;
}

bool Object::destroyedInHierarchy() const {
    for (const Object* o = this; o; o = o->parent_)
        if (o->destroyed_) return true;
    return false;
}

void Object::destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // Queued once, since a second call returns above. Children are not flagged;
    // destroyedInHierarchy finds the mark by walking up.
    if (Engine::current()) Engine::current()->queueDestroy(this);
}

Object* Object::addChild(std::shared_ptr<Object> child) {
    Object* raw = child.get();
    // Leaving the old parent first keeps the child in one list; adding it again to the same parent
    // moves it to the end.
    if (raw->parent_) raw->parent_->detachChild(raw);
    raw->parent_ = this;
    children_.push_back(std::move(child));
    if (Engine::current()) Engine::current()->markDirty();
    return raw;
}

std::shared_ptr<Object> Object::detachChild(Object* child) {
    auto it = std::find_if(children_.begin(), children_.end(), [child](auto& c) { return c.get() == child; });
    if (it == children_.end()) return nullptr;
    // This copy keeps the child alive through the erase.
    auto keep = *it;
    children_.erase(it);
    keep->parent_ = nullptr;
    return keep;
}

// Walks one name per turn: "a/b" finds "a" here, then "b" inside it. Empty parts and "." stay
// where they are, so "" gives this object and "a//b" equals "a/b".
Object* Object::findChild(const std::string& path) const {
    const Object* cur = this;
    size_t start = 0;
    while (cur && start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const Object* next = nullptr;
        if (part == "." || part.empty()) {
            next = cur;
        } else {
            for (auto& c : cur->children_)
                if (c->name == part && !c->destroyed_) { next = c.get(); break; }
        }
        cur = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return const_cast<Object*>(cur);
}

Object* Object::findDescendant(const std::string& n) {
    if (name == n && !destroyed_) return this;
    for (auto& c : children_)
        if (auto* f = c->findDescendant(n)) return f;
    return nullptr;
}

Component* Object::attach(std::unique_ptr<Component> c, const ClassInfo* info) {
    c->object_ = this;
    c->class_ = info;
    components_.push_back(std::move(c));
    if (Engine::current()) Engine::current()->markDirty();
    return components_.back().get();
}

Component* Object::addComponent(std::unique_ptr<Component> c, const ClassInfo* info) {
    Component* added = attach(std::move(c), info);
    added->created_ = true;
    // Runs after attach, so object() and className() already work inside onCreate.
    added->onCreate();
    return added;
}

Component* Object::getComponent(const std::string& className) const {
    for (auto& c : components_)
        if (!c->removed() && c->className() == className) return c.get();
    return nullptr;
}

// Maps a point given relative to this object's top-left (unscaled) to the screen.
void Object::worldTransform(float* ox, float* oy, float* sx, float* sy) const {
    if (!parent_) {
        // Root: scale about its own centre.
        *sx = scale.x;
        *sy = scale.y;
        *ox = position.x + size.x * 0.5f * (1 - scale.x);
        *oy = position.y + size.y * 0.5f * (1 - scale.y);
        return;
    }
    float pox, poy, psx, psy;
    parent_->worldTransform(&pox, &poy, &psx, &psy);
    // Top-left of this object as the parent sees it, then scaled about our centre.
    float cx = position.x + size.x * 0.5f;
    float cy = position.y + size.y * 0.5f;
    // With position.x 10, size.x 100 and scale.x 0.5, cx is 60 and lx 35; under a parent at 100
    // scaled by 2, ox becomes 170 and sx 1.
    float lx = cx - size.x * 0.5f * scale.x;
    float ly = cy - size.y * 0.5f * scale.y;
    *ox = pox + lx * psx;
    *oy = poy + ly * psy;
    *sx = psx * scale.x;
    *sy = psy * scale.y;
}

Rect Object::worldRect() const {
    float ox, oy, sx, sy;
    worldTransform(&ox, &oy, &sx, &sy);
    Rect r{ox, oy, size.x * sx, size.y * sy};
    // A negative scale mirrors the box; contains() needs a positive size, so x 100, w -40 becomes
    // x 60, w 40.
    if (r.w < 0) { r.x += r.w; r.w = -r.w; }
    if (r.h < 0) { r.y += r.h; r.h = -r.h; }
    return r;
}

float Object::worldAlpha() const {
    float a = 1;
    for (const Object* o = this; o; o = o->parent_) a *= o->alpha;
    return a;
}

std::string Object::pathFromRoot() const {
    std::string p = name;
    // The root's own name is included, while findChild takes paths below the object it is called
    // on.
    for (const Object* o = parent_; o; o = o->parent_) p = o->name + "/" + p;
    return p;
}

}  // namespace eng
