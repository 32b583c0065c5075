// The inventory bar: ten item slots, the selection, item views, and the two item
// operations every stage uses (OnGet, OnUse). Also starts the play scene: its first
// frame fills the slots and shows the saved stage.
#pragma once
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/registry.h"
#include "engine/ui.h"
#include "game/core/ids.h"

class Item : public eng::Component {
public:
    eng::Picture notSelectedImage;
    eng::Picture selectedImage;
    int totalItems = 30;
    int selected = -1;
    int totalIcons = 10;
    std::vector<eng::ObjRef> list;                 // slot objects "icon0".."icon9"
    std::vector<eng::CompRef<eng::Image>> images;  // their "Image" children
    eng::ObjRef about;                             // the item view opened last
    bool getFlag = false;
    int getCounter = 1;

    void onCreate() override;
    void onFirstFrame() override;
    void onPause(bool paused) override;
    void onQuit() override;

    void OnGet(int itemNumber);
    void OnUse(int itemNumber);
    void OnView(int itemNumber);
    void OnClickIcon(eng::Object* slot);
    void OnDeselect();
    void CreateItemlist();
    void OnSave();  // the pause and quit save: also writes "jpn"
    // Kept: the save format names this reader (absent switches read as off); the game
    // itself loads through Global, and nothing binds it.
    void OnLoad();

private:
    int slotOf(const eng::Object* slot) const;  // its index in `list`, -1 for none of them
    void setBackground(int slot, const eng::Picture& p);
};

// The inventory bar of the play scene, or null outside it.
Item* findItem();

// Item views. About closes its view; the three combiners turn two items into a third.
class About : public eng::Component {
public:
    void OnClose();
};

class ItemCombiner : public eng::Component {
public:
    void onFirstFrame() override;

protected:
    // Does nothing unless `part` is selected (but play the view's Animator, a visual
    // cue); `firstRemove` removes this view before the get (the bucket) instead of
    // after the uses.
    void combine(int part, int viewItem, int result, bool firstRemove);
    Item* item = nullptr;
};

class Item1Manager : public ItemCombiner {
public:
    void Useitem3() { combine(items::BucketHandle, items::BucketNoHandle, items::Bucket, true); }
};

class Item12Manager : public ItemCombiner {
public:
    void Useitem14() { combine(items::KeyBlade, items::KeyBow, items::DrawerKey, false); }
};

class Item16Manager : public ItemCombiner {
public:
    void Useitem17() { combine(items::BottleOpener, items::CappedBottle, items::Juice, false); }
};
