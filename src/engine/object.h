// Scene objects and components.
//
// An Object is a node of the scene tree: name, tag, active flag, placement, children
// and components. It is owned by its parent (roots by the engine). Removal is
// deferred: destroy() marks the object, which stops receiving taps and being drawn
// at once and is freed at the end of the frame, so a handler that removes its own
// object runs to its end.
//
// Placement: `position` is the top-left corner relative to the parent's top-left,
// `size` is in logical pixels, `scale` scales the object and its children about the
// object's centre, `rotation` turns only the object's own picture.
#pragma once
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/platform.h"

namespace eng {

class Object;
class Component;
struct ClassInfo;
std::weak_ptr<int> lifeToken(Component* c);

struct Vec2 {
    float x = 0, y = 0;
};

class Component {
public:
    virtual ~Component() = default;

    // Lifecycle callbacks, called by the engine.
    virtual void onCreate() {}      // right after the object tree it belongs to is built and assigned
    virtual void onFirstFrame() {}  // before the component's first frame
    virtual void onFrame() {}       // every frame
    virtual void onGui() {}         // every GUI pass, after the frame's updates
    virtual void onPause(bool paused) {}
    virtual void onQuit() {}
    // Engine widgets draw themselves; game components normally do not.
    virtual void onDraw(Renderer&, const Rect& world, float alpha) {}

    Object* object() const { return object_; }
    const ClassInfo* classInfo() const { return class_; }
    const std::string& className() const;
    // Deferred removal of this component alone.
    void removeSelf();
    bool removed() const { return removed_; }

private:
    friend class Object;
    friend class Engine;
    friend std::weak_ptr<int> lifeToken(Component* c);
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    Object* object_ = nullptr;
    const ClassInfo* class_ = nullptr;
    bool created_ = false;
    bool firstFrameDone_ = false;
    bool removed_ = false;
};

class Object : public std::enable_shared_from_this<Object> {
public:
    explicit Object(std::string name = {});
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    std::string name;
    std::string tag;
    Vec2 position;
    Vec2 size;
    Vec2 scale{1, 1};
    float rotation = 0;
    float alpha = 1;
    // Multiplied into every colour the object and its subtree draw (alpha included):
    // visual cues that tint a whole group, like a red flash.
    Color tint;
    int layer = 0;  // roots only: drawing order between roots

    bool active() const { return active_; }
    void setActive(bool on);
    bool activeInHierarchy() const;
    bool destroyed() const { return destroyed_; }
    bool destroyedInHierarchy() const;
    // Deferred: takes effect at the end of the frame.
    void destroy();

    Object* parent() const { return parent_; }
    const std::vector<std::shared_ptr<Object>>& children() const { return children_; }
    Object* addChild(std::shared_ptr<Object> child);
    std::shared_ptr<Object> detachChild(Object* child);
    // Direct child by name, or a path of names separated by '/'.
    Object* findChild(const std::string& path) const;
    // Depth-first search of this subtree (this object included).
    Object* findDescendant(const std::string& name);

    // Components. One added by code has its creation step at once, and its first
    // frame and frames like any other (templates add theirs and create them once the
    // fields are assigned).
    Component* addComponent(std::unique_ptr<Component> c, const ClassInfo* info);
    template <class T>
    T* getComponent() const {
        for (auto& c : components_)
            if (!c->removed()) if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    Component* getComponent(const std::string& className) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // World placement.
    Rect worldRect() const;
    float worldAlpha() const;
    std::string pathFromRoot() const;

private:
    friend class Engine;
    friend class Component;
    Object* parent_ = nullptr;
    std::vector<std::shared_ptr<Object>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    bool active_ = true;
    bool destroyed_ = false;
    void worldTransform(float* ox, float* oy, float* sx, float* sy) const;
    // Adds without the creation step (template building).
    Component* attach(std::unique_ptr<Component> c, const ClassInfo* info);
};

// A weak reference to an object: empty once the object has been freed.
class ObjRef {
public:
    ObjRef() = default;
    ObjRef(Object* o) : p_(o ? o->weak_from_this() : std::weak_ptr<Object>()) {}
    Object* get() const {
        auto s = p_.lock();
        return s.get();  // safe: objects are freed only at the end of a frame
    }
    Object* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const ObjRef& o) const { return get() == o.get(); }

private:
    std::weak_ptr<Object> p_;
};

// A weak reference to a component, by its object.
template <class T>
class CompRef {
public:
    CompRef() = default;
    CompRef(T* c) : obj_(c ? c->object() : nullptr) {}
    T* get() const {
        Object* o = obj_.get();
        return o ? o->getComponent<T>() : nullptr;
    }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    Object* object() const { return obj_.get(); }

private:
    ObjRef obj_;
};

// Null-tolerant helpers: a reference to a freed object is a no-op.
inline void show(const ObjRef& r) { if (auto* o = r.get()) o->setActive(true); }
inline void hide(const ObjRef& r) { if (auto* o = r.get()) o->setActive(false); }
inline void setShown(const ObjRef& r, bool on) { if (auto* o = r.get()) o->setActive(on); }
inline void remove(const ObjRef& r) { if (auto* o = r.get()) o->destroy(); }

}  // namespace eng
