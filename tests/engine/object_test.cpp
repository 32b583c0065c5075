// Scene objects: finding by name, tag and path, components by class, placement.
#include "engine_fixture.h"
#include "engine/ui.h"

namespace enginetest {
namespace {

using eng::Object;

// Each tag sits once in the visible half (table, cup) and once under the hidden shelf (shelf,
// book). A count of 1 or 2 then tells whether hidden objects were included.
const char* kRoom = R"json({
  "name": "room",
  "rect": [0, 0, 720, 900],
  "children": [
    { "name": "table", "tag": "furniture", "rect": [100, 100, 200, 100],
      "components": [{ "class": "Probe" }],
      "children": [{ "name": "cup", "tag": "thing", "rect": [10, 10, 20, 20] }] },
    { "name": "shelf", "tag": "furniture", "active": false, "rect": [400, 100, 200, 300],
      "children": [{ "name": "book", "tag": "thing", "rect": [0, 0, 50, 50],
                     "children": [{ "name": "page", "rect": [0, 0, 10, 10] }] }] }
  ]
})json";

using ObjectTest = EngineTest;

// find and findWithTag skip an object when it or an ancestor is hidden. book is active itself but
// sits under the hidden shelf, so it turns up only after the shelf is shown.
TEST_F(ObjectTest, FindByNameAndTagSeesActiveObjectsOnly) {
    Object* room = make("GameScenes/room", kRoom);
    ASSERT_TRUE(room);
    EXPECT_EQ(engine->find("table"), room->findChild("table"));
    EXPECT_EQ(engine->find("cup"), room->findChild("table/cup"));
    // The shelf is hidden: neither it nor anything under it is found.
    EXPECT_EQ(engine->find("shelf"), nullptr);
    EXPECT_EQ(engine->find("book"), nullptr);
    EXPECT_EQ(engine->find("nothing"), nullptr);
    auto things = engine->findWithTag("thing");
    ASSERT_EQ(things.size(), 1u);
    EXPECT_EQ(things[0]->name, "cup");
    EXPECT_EQ(engine->findWithTag("furniture").size(), 1u);

    room->findChild("shelf")->setActive(true);
    EXPECT_EQ(engine->find("book"), room->findChild("shelf/book"));
    EXPECT_EQ(engine->findWithTag("thing").size(), 2u);

    // A removed object is no longer found, even before the end of the frame.
    room->findChild("table")->destroy();
    // Only table was destroyed, yet cup is gone from the search as well. The one piece of
    // furniture left is the shelf, shown a few lines above.
    EXPECT_EQ(engine->find("cup"), nullptr);
    EXPECT_EQ(engine->findWithTag("furniture").size(), 1u);
}

// Unlike find on the engine, a search from a parent does see hidden children. Each part of the
// path must match a direct child by its exact name.
TEST_F(ObjectTest, ChildrenByNameAndPathIncludeHiddenOnes) {
    Object* room = make("GameScenes/room", kRoom);
    ASSERT_TRUE(room);
    // A null found means the path must lead nowhere; otherwise it is the expected path below the
    // root.
    struct Case { const char* path; const char* found; };
    const Case cases[] = {
        {"table", "room/table"},
        {"shelf", "room/shelf"},             // hidden objects are still children
        {"shelf/book/page", "room/shelf/book/page"},
        {".", "room"},
        {"./table/cup", "room/table/cup"},
        {"cup", nullptr},                    // not a direct child
        {"shelf/page", nullptr},
        {"table/cup/deeper", nullptr},
        {"Table", nullptr},                  // names are case-sensitive
    };
    for (auto& c : cases) {
        Object* o = room->findChild(c.path);
        if (!c.found) {
            EXPECT_EQ(o, nullptr) << c.path;
        } else {
            ASSERT_NE(o, nullptr) << c.path;
            // make() put the room under a fresh root called "stage", which is why that prefix is
            // added to the expected path.
            EXPECT_EQ(o->pathFromRoot(), std::string("stage/") + c.found);
        }
    }
    // findDescendant searches at any depth, hidden objects included, and starts with the object
    // itself, so "room" finds room.
    EXPECT_EQ(room->findDescendant("page"), room->findChild("shelf/book/page"));
    EXPECT_EQ(room->findDescendant("room"), room);
    EXPECT_EQ(room->findDescendant("none"), nullptr);
    EXPECT_EQ(room->findChild("shelf/book")->parent(), room->findChild("shelf"));
    EXPECT_EQ(room->findChild("shelf")->children().size(), 1u);
}

// The "picture" and "text" keys alone give sign its Image and Text components. It has no handler,
// and so no Control.
TEST_F(ObjectTest, ComponentsByClass) {
    Object* room = make("GameScenes/room", R"json({
      "name": "room",
      "children": [
        { "name": "sign", "picture": "art/sign.svg", "text": "Hello",
          "components": [{ "class": "Probe", "fields": { "label": "first" } },
                         { "class": "Probe", "fields": { "label": "second" } }] },
        { "name": "hidden", "active": false, "components": [{ "class": "Probe", "fields": { "label": "h" } }] }
      ]
    })json");
    ASSERT_TRUE(room);
    Object* sign = room->findChild("sign");
    ASSERT_TRUE(sign->getComponent<eng::Image>());
    EXPECT_EQ(sign->getComponent<eng::Image>()->picture.path, "art/sign.svg");
    // Lookup by class name and by type must give the same component.
    EXPECT_EQ(sign->getComponent("Image"), sign->getComponent<eng::Image>());
    ASSERT_TRUE(sign->getComponent<eng::Text>());
    EXPECT_EQ(sign->getComponent<eng::Text>()->text, "Hello");
    EXPECT_EQ(sign->getComponent<eng::Control>(), nullptr);
    EXPECT_EQ(sign->getComponent("NoSuchClass"), nullptr);

    // Of two components of one class, the first in the template's list is returned.
    auto* first = sign->getComponent<Probe>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->label, "first");
    EXPECT_EQ(first->className(), "Probe");
    EXPECT_EQ(engine->findComponent("Probe"), first);
    EXPECT_EQ(engine->findComponent<Probe>(), first);

    // A removed component is not found; the next one of its class is.
    first->removeSelf();
    // No frame has run since removeSelf(), so the skip takes effect at once and not when the
    // component is dropped.
    auto* second = sign->getComponent<Probe>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->label, "second");
    EXPECT_EQ(engine->findComponent("Probe"), second);

    // Components on hidden objects are still live; on removed objects they are not.
    sign->destroy();
    // findComponent looks on hidden objects where find does not, so after sign is destroyed the
    // Probe labelled "h" is the one left to find.
    ASSERT_TRUE(engine->findComponent<Probe>());
    EXPECT_EQ(engine->findComponent<Probe>()->label, "h");
    EXPECT_EQ(engine->findComponent("Probe"), engine->findComponent<Probe>());
    frames();
    EXPECT_EQ(room->findChild("sign"), nullptr);
}

TEST_F(ObjectTest, WorldRectScalesAboutTheCentreThroughParents) {
    Object* root = engine->createRoot("r");
    // Objects can be built and placed before they join a tree. addChild takes the shared pointer
    // and returns a plain one to the object, used below.
    auto parent = std::make_shared<Object>("parent");
    parent->position = {100, 200};
    parent->size = {200, 100};
    parent->scale = {0.5f, 0.5f};  // about its centre (200, 250): covers 150..250 x 225..275
    auto child = std::make_shared<Object>("child");
    child->position = {100, 50};  // parent's local space, unscaled
    child->size = {100, 50};
    child->scale = {2, 2};        // about its own centre (150, 75) in the parent
    Object* p = root->addChild(parent);
    Object* c = p->addChild(child);

    eng::Rect pr = p->worldRect();
    EXPECT_FLOAT_EQ(pr.x, 150);
    EXPECT_FLOAT_EQ(pr.y, 225);
    EXPECT_FLOAT_EQ(pr.w, 100);
    EXPECT_FLOAT_EQ(pr.h, 50);
    // Child local rect scaled x2 about its centre: 50..250 x 25..125; through the parent: x0.5 from 150, 225.
    eng::Rect cr = c->worldRect();
    // 150 + 0.5 * 50 = 175 across and 225 + 0.5 * 25 = 237.5 down. The size 200 x 100 halves to
    // 100 x 50.
    EXPECT_FLOAT_EQ(cr.x, 175);
    EXPECT_FLOAT_EQ(cr.y, 237.5f);
    EXPECT_FLOAT_EQ(cr.w, 100);
    EXPECT_FLOAT_EQ(cr.h, 50);

    // A negative scale mirrors but the rectangle stays positive.
    c->scale = {-1, 1};
    // At scale 1 in size the child covers x 100..200 in the parent, and mirroring about its centre
    // 150 leaves that span as it is. Through the parent it gives 150 + 0.5 * 100 = 200 and a width
    // of 50.
    cr = c->worldRect();
    EXPECT_FLOAT_EQ(cr.w, 50);
    EXPECT_FLOAT_EQ(cr.x, 200);

    // Alpha multiplies down the tree.
    p->alpha = 0.5f;
    // 0.5 * 0.5 gives 0.25; the root leaves the product unchanged.
    c->alpha = 0.5f;
    EXPECT_FLOAT_EQ(c->worldAlpha(), 0.25f);
}

TEST_F(ObjectTest, AddChildMovesAnObjectBetweenParents) {
    Object* a = engine->createRoot("a");
    Object* b = engine->createRoot("b");
    Object* kid = a->addChild(std::make_shared<Object>("kid"));
    EXPECT_EQ(a->findChild("kid"), kid);
    // addChild takes a shared pointer, so shared_from_this() is needed to pass an object that is
    // already in a tree. It also keeps kid alive while a lets go of it.
    b->addChild(kid->shared_from_this());
    EXPECT_EQ(kid->parent(), b);
    EXPECT_EQ(a->findChild("kid"), nullptr);
    // The move takes kid out of the old list as well. Left in both, it would have two owners but
    // only one parent().
    EXPECT_TRUE(a->children().empty());
    EXPECT_EQ(b->findChild("kid"), kid);
    EXPECT_EQ(kid->pathFromRoot(), "b/kid");
}

// active() reports the object's own flag, while activeInHierarchy() also needs every ancestor to
// be active and not destroyed.
TEST_F(ObjectTest, ActiveInHierarchyFollowsEveryAncestor) {
    Object* room = make("GameScenes/room", kRoom);
    ASSERT_TRUE(room);
    Object* page = room->findChild("shelf/book/page");
    EXPECT_TRUE(page->active());
    EXPECT_FALSE(page->activeInHierarchy());
    room->findChild("shelf")->setActive(true);
    EXPECT_TRUE(page->activeInHierarchy());
    // Hiding any level is enough: the shelf is shown by now, and room two levels above it in
    // page's chain of parents still hides page.
    room->setActive(false);
    EXPECT_FALSE(page->activeInHierarchy());
    room->setActive(true);
    room->findChild("shelf")->destroy();
    // No frame has run since the shelf was destroyed, so page still exists and may be asked.
    // destroy() does not mark the children: only the question about the hierarchy sees it, and
    // page's own destroyed() stays false.
    EXPECT_FALSE(page->activeInHierarchy());
    EXPECT_TRUE(page->destroyedInHierarchy());
    EXPECT_FALSE(page->destroyed());
}

}  // namespace
}  // namespace enginetest
