/*
 * Runs the inventory bar on top of Global's tables: positions says which item sits in which slot,
 * status what became of it, and this code keeps the slot objects in step. Taps arrive at
 * OnClickIcon, which selects a slot or opens the item's view; OnGet and OnUse change the tables,
 * the bar and the save together. Views are built from templates under the "About" holder, and a
 * combiner trades two items for a third through the same OnGet and OnUse. Global must exist before
 * onCreate runs.
 */
#include "game/core/item.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "game/core/global.h"
#include "game/core/move.h"
#include "game/core/ids.h"
#include "game/sound/audio_manager.h"

namespace {
eng::Picture iconPicture(int n) { return eng::Picture{"icons/icon" + std::to_string(n) + ".svg"}; }
}  // namespace

Item* findItem() {
    eng::Object* o = eng::engine().find("Item");
    return o ? o->getComponent<Item>() : nullptr;
}

void Item::onCreate() {
    totalItems = Global::instance->totalItems;
    selected = -1;
    totalIcons = 10;
    auto tagged = eng::engine().findWithTag("icon");
    list.assign(totalIcons, eng::ObjRef());
    images.assign(totalIcons, {});
    for (int k = 0; k < totalIcons; ++k) {
        std::string want = "icon" + std::to_string(k);
        for (size_t i = 0; i < tagged.size() && i < size_t(totalIcons); ++i)
            if (tagged[i]->name == want) list[k] = tagged[i];  // the later one wins
        eng::Object* img = list[k] ? list[k]->findChild("Image") : nullptr;
        images[k] = img ? img->getComponent<eng::Image>() : nullptr;
    }
}

void Item::onFirstFrame() { CreateItemlist(); }

void Item::onPause(bool paused) {
    if (paused) OnSave();
}

void Item::onQuit() { OnSave(); }

// The highlight is the Image on the slot object itself; the item's icon is the one on its "Image"
// child, held in images.
void Item::setBackground(int slot, const eng::Picture& p) {
    if (eng::Object* o = list[slot].get())
        if (auto* img = o->getComponent<eng::Image>()) img->setPicture(p);
}

void Item::CreateItemlist() {
    auto& g = *Global::instance;
    for (int k = 0; k < totalIcons; ++k) {
        if (g.positions[k] == -1) eng::hide(list[k]);
        else if (auto* img = images[k].get()) img->setPicture(iconPicture(g.positions[k]));
    }
    if (Move* m = findMove()) m->OnMove(g.presentScene);
}

void Item::OnDeselect() {
    if (selected == -1) return;
    auto& g = *Global::instance;
    for (int k = 0; k < totalIcons; ++k) {
        if (g.positions[k] == selected) {
            setBackground(k, notSelectedImage);
            selected = -1;
            return;
        }
    }
}

int Item::slotOf(const eng::Object* slot) const {
    for (int k = 0; k < totalIcons; ++k)
        if (slot && list[k].get() == slot) return k;
    return -1;
}

// Say slot 2 holds item 4. The first tap highlights the slot and sets selected to 4; a second tap
// opens view 4 and clears the selection. Tapping a slot with item 7 instead moves the highlight
// there and sets selected to 7.
void Item::OnClickIcon(eng::Object* slot) {
    int k = slotOf(slot);
    if (k < 0) return;
    auto& g = *Global::instance;
    if (selected != -1) {
        if (selected == g.positions[k]) {
            OnView(selected);
            OnDeselect();
            return;
        }
        OnDeselect();
    }
    setBackground(k, selectedImage);
    selected = g.positions[k];
}

void Item::OnGet(int itemNumber) {
    if (itemNumber >= totalItems || itemNumber < 0) {
        eng::log().error(std::to_string(totalItems) + "アイテム番号が間違っています アイテム番号：" +
                         std::to_string(itemNumber));
        return;
    }
    auto& g = *Global::instance;
    // Only Got is refused: an item that was used up can be collected again and returns to a slot.
    if (g.status[itemNumber] == ItemStatus::Got) {
        eng::log().info("アイテム" + std::to_string(itemNumber) + "は、既に取得済みです。");
        return;
    }
    g.status[itemNumber] = ItemStatus::Got;
    for (int k = 0; k < totalIcons; ++k) {
        if (g.positions[k] != -1) continue;
        g.positions[k] = itemNumber;
        if (auto* img = images[k].get()) img->setPicture(iconPicture(itemNumber));
        eng::show(list[k]);
        break;
    }
    // getCounter mutes the first gets: at 3, two gets pass silently and lower it to 1, and from
    // then on each get plays the sound. At the default 1 none is muted.
    if (getCounter == 1) AudioManager::instance->PlaySE(int(Sfx::Success));
    else --getCounter;
    OnDeselect();
    // Tells OnView to leave the previous view in place for this one call; about then refers to the
    // new view only.
    getFlag = true;
    OnView(itemNumber);
    g.OnSave();
}

void Item::OnUse(int itemNumber) {
    if (itemNumber >= totalItems || itemNumber < 0) {
        eng::log().error("アイテム番号が間違っています アイテム番号：" + std::to_string(itemNumber));
        return;
    }
    auto& g = *Global::instance;
    g.status[itemNumber] = ItemStatus::Used;
    // Must come before the slot is cleared: OnDeselect looks the selected item up in positions and
    // could not find it afterwards, leaving the highlight on and selected at a used item. It drops
    // whatever selection there is, not just this item.
    OnDeselect();
    for (int k = 0; k < totalIcons; ++k) {
        if (g.positions[k] != itemNumber) continue;
        g.positions[k] = -1;
        eng::hide(list[k]);
        break;
    }
    g.OnSave();
}

void Item::OnView(int itemNumber) {
    if (getFlag) getFlag = false;
    else eng::remove(about);
    std::string path = "about/Item" + std::to_string(itemNumber);
    std::string why;
    auto t = eng::engine().loadTemplate(path, &why);
    eng::Object* holder = eng::engine().find("About");
    if (!t || !holder) {
        eng::log().error(path + " : item view cannot be opened (" + (t ? "no \"About\" holder" : why) + ")");
        return;
    }
    about = eng::engine().instantiate(*t, holder);
}

void Item::OnSave() {
    auto& g = *Global::instance;
    auto& store = eng::engine().store();
    save::writeTables(g);
    if (AudioManager* a = AudioManager::instance) {
        store.setInt("se", a->se ? 1 : 0);
        store.setInt("bgm", a->bgm ? 1 : 0);
    }
    store.setString("presentScene", g.presentScene);
    store.setInt("jpn", g.jpn ? 1 : 0);
    // Written out at once rather than marked dirty, since after a pause or quit there may be no
    // later end of frame to commit the data.
    store.flush();
}

void Item::OnLoad() {
    auto& g = *Global::instance;
    auto& store = eng::engine().store();
    for (int n = 0; n < totalItems; ++n) g.status[n] = save::readStatus("status" + std::to_string(n));
    for (int k = 0; k < totalIcons; ++k) {
        std::string key = "positions" + std::to_string(k);
        eng::log().info(std::to_string(store.getInt(key, 0)));
        g.positions[k] = save::readSlot(key);
    }
    if (AudioManager* a = AudioManager::instance) {
        a->se = store.getInt("se", 0) != 0;
        a->bgm = store.getInt("bgm", 0) != 0;
    }
    g.presentScene = save::readStageName("presentScene", "");
    g.jpn = store.getInt("jpn", 0) != 0;
    CreateItemlist();
}

ENG_REGISTER(Item, c) {
    c.field("notSelectedImage", &Item::notSelectedImage);
    c.field("selectedImage", &Item::selectedImage);
    c.field("getCounter", &Item::getCounter);
    c.handler("OnGet", &Item::OnGet);
    c.handler("OnUse", &Item::OnUse);
    c.handler("OnView", &Item::OnView);
    c.handler("OnClickIcon", &Item::OnClickIcon);
    c.handler("OnDeselect", &Item::OnDeselect);
    c.handler("CreateItemlist", &Item::CreateItemlist);
    c.handler("OnSave", &Item::OnSave);
    c.handler("OnLoad", &Item::OnLoad);
}

// ---- item views ------------------------------------------------------------------

void About::OnClose() { object()->destroy(); }

ENG_REGISTER(About, c) { c.handler("OnClose", &About::OnClose); }

void ItemCombiner::onFirstFrame() { item = findItem(); }

// Example with Useitem14: item 12 is in slot 0, item 14 in slot 1 and selected. OnGet(15) runs
// first, while both parts still hold their slots, so item 15 goes to the next free slot, such as
// 2; the two OnUse calls then empty slots 1 and 0.
void ItemCombiner::combine(int part, int viewItem, int result, bool firstRemove) {
    if (!item || item->selected != part) {
        // Without the other part selected nothing is combined; the view's own clip
        // (a shake, arrows at the bar) shows where that part is chosen. Looks only.
        if (auto* cue = object()->getComponent<eng::Animator>()) cue->play();
        return;
    }
    // The calls below still read item, so they rely on destroy() not freeing this component before
    // the handler returns.
    if (firstRemove) object()->destroy();
    item->OnGet(result);
    item->OnUse(part);
    item->OnUse(viewItem);
    if (!firstRemove) object()->destroy();
}

ENG_REGISTER(Item1Manager, c) { c.handler("Useitem3", &Item1Manager::Useitem3); }
ENG_REGISTER(Item12Manager, c) { c.handler("Useitem14", &Item12Manager::Useitem14); }
ENG_REGISTER(Item16Manager, c) { c.handler("Useitem17", &Item16Manager::Useitem17); }
