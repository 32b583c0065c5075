// The outdoor stages: the flower bed and its colour-symbol lock, the bench, the
// water pump, the pond with the shed's back door, and the garden with the candles.
#include <array>

#include "engine/registry.h"
#include "engine/ui.h"
#include "game/stages/stage_kit.h"

using eng::hide;
using eng::remove;
using eng::show;

namespace {


}  // namespace

// ---- scene1: the flower bed ------------------------------------------------------

class Scene1Manager : public StageController {
public:
    eng::ObjRef up_flower;
    eng::ObjRef bud;
    eng::ObjRef flower;
    eng::ObjRef after_flower;
    eng::ObjRef smallflower;
    eng::ObjRef small_afterflower;
    eng::ObjRef water;
    // The watered look before the bloom: pictures and a sway only.
    eng::CompRef<eng::Image> sprout_image;
    eng::CompRef<eng::Image> bud_image;
    eng::CompRef<eng::Animator> bud_sway;
    eng::Picture sprout_opening;
    eng::Picture bud_opening;

    // up_flower keeps the template's visibility (hidden): it is not touched here.
    void onFirstFrame() override {
        eng::setShown(water, g().used(items::BucketOfWater));
        if (g().water_move) {
            remove(bud);
            show(flower);
            show(smallflower);
            hide(after_flower);
            hide(small_afterflower);
            // Set again on every such arrival; harmless, and the shed reads it.
            g().flower_bloomed = true;
            g().OnSave();
        } else {
            show(bud);
            hide(flower);
            hide(smallflower);
            hide(after_flower);
            hide(small_afterflower);
            if (g().used(items::BucketOfWater)) showOpening();
        }
        if (g().s1button_ok) {
            remove(flower);
            remove(smallflower);
            show(after_flower);
            show(small_afterflower);
        }
        lookUpItem();
    }

    void Flowerbutton() { show(up_flower); }
    void Close_upflower() { hide(up_flower); }
    void Useitem5() {
        if (!selected(items::BucketOfWater)) return;
        se(Sfx::Success);
        show(water);
        showOpening();
        useUp(items::BucketOfWater);
    }

private:
    // Watered, the bud starts to open and sways: it blooms after the next walk
    // (on the next arrival after water_move), and the player should see it is on its way.
    void showOpening() {
        showPicture(sprout_image, sprout_opening);
        showPicture(bud_image, bud_opening);
        if (auto* sway = bud_sway.get()) sway->play();
    }
};

ENG_REGISTER(Scene1Manager, c) {
    c.field("up_flower", &Scene1Manager::up_flower);
    c.field("bud", &Scene1Manager::bud);
    c.field("flower", &Scene1Manager::flower);
    c.field("after_flower", &Scene1Manager::after_flower);
    c.field("smallflower", &Scene1Manager::smallflower);
    c.field("small_afterflower", &Scene1Manager::small_afterflower);
    c.field("water", &Scene1Manager::water);
    c.field("sprout_image", &Scene1Manager::sprout_image);
    c.field("bud_image", &Scene1Manager::bud_image);
    c.field("bud_sway", &Scene1Manager::bud_sway);
    c.field("sprout_opening", &Scene1Manager::sprout_opening);
    c.field("bud_opening", &Scene1Manager::bud_opening);
    c.handler("Flowerbutton", &Scene1Manager::Flowerbutton);
    c.handler("Close_upflower", &Scene1Manager::Close_upflower);
    c.handler("Useitem5", &Scene1Manager::Useitem5);
}

// ---- scene1_button: the colour-symbol lock ----------------------------------------

// Four rows (red, white, green, yellow), each cycling the same five symbols. A symbol
// handler is bound to its own state object, so only the shown symbol can be tapped.
class Scene1_buttonManager : public StageController {
public:
    eng::ObjRef red_da, red_ho, red_ma, red_ha, red_si;
    eng::ObjRef whi_da, whi_ho, whi_ma, whi_ha, whi_si;
    eng::ObjRef gre_da, gre_ho, gre_ma, gre_ha, gre_si;
    eng::ObjRef yel_da, yel_ho, yel_ma, yel_ha, yel_si;
    std::string red_answer;
    std::string whi_answer;
    std::string gre_answer;
    std::string yel_answer;
    eng::CompRef<ShakeCue> cue;  // drawn on a wrong OK

    void onFirstFrame() override {
        for (const RowSelector& r : rows()) r.restoreFirst();
        lookUpMove();
    }

    // Each symbol's button moves its row on to the next symbol.
    void advance(RowState at) { rows()[size_t(at.row)].advanceFrom(at.state); }

    void Okbutton() {
        if (!(red_answer == "ma" && whi_answer == "si" && gre_answer == "ha" && yel_answer == "ho")) {
            wrongCue(cue);
            return;
        }
        se(Sfx::Success);
        g().s1button_ok = true;
        moveTo("end_animation");  // the move saves
    }

private:
    RowSelector row(eng::ObjRef& da, eng::ObjRef& ho, eng::ObjRef& ma, eng::ObjRef& ha, eng::ObjRef& si,
                    std::string& code) {
        return RowSelector{{&da, &ho, &ma, &ha, &si}, {"da", "ho", "ma", "ha", "si"}, &code};
    }
    RowSelector red() { return row(red_da, red_ho, red_ma, red_ha, red_si, red_answer); }
    RowSelector whi() { return row(whi_da, whi_ho, whi_ma, whi_ha, whi_si, whi_answer); }
    RowSelector gre() { return row(gre_da, gre_ho, gre_ma, gre_ha, gre_si, gre_answer); }
    RowSelector yel() { return row(yel_da, yel_ho, yel_ma, yel_ha, yel_si, yel_answer); }
    std::array<RowSelector, 4> rows() { return {red(), whi(), gre(), yel()}; }
};

ENG_REGISTER(Scene1_buttonManager, c) {
    using M = Scene1_buttonManager;
    c.field("red_da", &M::red_da).field("red_ho", &M::red_ho).field("red_ma", &M::red_ma);
    c.field("red_ha", &M::red_ha).field("red_si", &M::red_si);
    c.field("whi_da", &M::whi_da).field("whi_ho", &M::whi_ho).field("whi_ma", &M::whi_ma);
    c.field("whi_ha", &M::whi_ha).field("whi_si", &M::whi_si);
    c.field("gre_da", &M::gre_da).field("gre_ho", &M::gre_ho).field("gre_ma", &M::gre_ma);
    c.field("gre_ha", &M::gre_ha).field("gre_si", &M::gre_si);
    c.field("yel_da", &M::yel_da).field("yel_ho", &M::yel_ho).field("yel_ma", &M::yel_ma);
    c.field("yel_ha", &M::yel_ha).field("yel_si", &M::yel_si);
    c.field("red_answer", &M::red_answer).field("whi_answer", &M::whi_answer);
    c.field("gre_answer", &M::gre_answer).field("yel_answer", &M::yel_answer);
    c.field("cue", &M::cue);
    // Row by row, in the order of rows(): each state's button, in the order of the states.
    registerRow(c, &M::advance, 0,
                {"Onclickred_da", "Onclickred_ho", "Onclickred_ma", "Onclickred_ha", "Onclickred_si"});
    registerRow(c, &M::advance, 1,
                {"Onclickwhi_da", "Onclickwhi_ho", "Onclickwhi_ma", "Onclickwhi_ha", "Onclickwhi_si"});
    registerRow(c, &M::advance, 2,
                {"Onclickgre_da", "Onclickgre_ho", "Onclickgre_ma", "Onclickgre_ha", "Onclickgre_si"});
    registerRow(c, &M::advance, 3,
                {"Onclickyel_da", "Onclickyel_ho", "Onclickyel_ma", "Onclickyel_ha", "Onclickyel_si"});
    c.handler("Okbutton", &M::Okbutton);
}

// ---- scene2: the bench ------------------------------------------------------------

class Scene2Manager : public StageController {
public:
    eng::ObjRef up_banch;
    eng::ObjRef Item2;
    // The bench as seen from the path shows the trowel until it is taken.
    eng::ObjRef bench;
    eng::Picture bench_taken;

    void onFirstFrame() override {
        hide(up_banch);
        removeIf(g().found(items::Trowel), Item2);
        setLookIf(g().found(items::Trowel), bench, bench_taken);
        lookUpItem();
    }

    // Closed for good once the trowel is taken and the wall lock it helps with is open.
    void Upbenchbutton() {
        if (!(g().notFound(items::Trowel) || !g().wallbutton_ok)) return;
        show(up_banch);
    }
    void Close_upbanch() { hide(up_banch); }
    void OnGetItem2() {
        getItem(items::Trowel, Item2);
        setLook(bench, bench_taken);
    }
};

ENG_REGISTER(Scene2Manager, c) {
    c.field("up_banch", &Scene2Manager::up_banch);
    c.field("Item2", &Scene2Manager::Item2);
    c.field("bench", &Scene2Manager::bench);
    c.field("bench_taken", &Scene2Manager::bench_taken);
    c.handler("Upbenchbutton", &Scene2Manager::Upbenchbutton);
    c.handler("Close_upbanch", &Scene2Manager::Close_upbanch);
    c.handler("OnGetItem2", &Scene2Manager::OnGetItem2);
}

// ---- scene3: the water pump -------------------------------------------------------

class Scene3Manager : public StageController {
public:
    eng::ObjRef up_water;

    void onFirstFrame() override {
        se(Sfx::Arrival);  // every arrival, whatever is left to do here
        hide(up_water);
        lookUpItem();
    }

    void Waterbutton() { show(up_water); }
    void Close_upwater() { hide(up_water); }
    // The empty bucket is exchanged for a full one. The new item is got first, while
    // the old one still holds its slot; the get plays the sound.
    void Useitem4() {
        if (!selected(items::Bucket)) return;
        getItem(items::BucketOfWater, {});  // no pick-up object: the bucket fills at the spout
        useUp(items::Bucket);
    }
};

ENG_REGISTER(Scene3Manager, c) {
    c.field("up_water", &Scene3Manager::up_water);
    c.handler("Waterbutton", &Scene3Manager::Waterbutton);
    c.handler("Close_upwater", &Scene3Manager::Close_upwater);
    c.handler("Useitem4", &Scene3Manager::Useitem4);
}

// ---- scene5: the pond and the shed's back door ------------------------------------

class Scene5Manager : public StageController {
public:
    eng::ObjRef up_closedoor;
    eng::ObjRef closedoor;
    eng::ObjRef opendoor;
    eng::ObjRef pond;
    // The pond itself glints while its clue can be looked at, and only then.
    eng::ObjRef pond_water;
    eng::Picture pond_glint;

    void onFirstFrame() override {
        hide(pond);
        setLookIf(clueOpen(), pond_water, pond_glint);
        if (g().used(items::PondKey)) {
            remove(closedoor);
            remove(up_closedoor);
            show(opendoor);
        } else {
            show(closedoor);
            hide(opendoor);
            hide(up_closedoor);
        }
        lookUpItem();
        lookUpMove();
    }

    void Onclik_closedoor() { show(up_closedoor); }
    void Close_upclosedoor() { hide(up_closedoor); }
    void Useitem0() {
        if (!selected(items::PondKey)) return;
        se(Sfx::Success);
        remove(up_closedoor);
        remove(closedoor);
        show(opendoor);
        useUp(items::PondKey);
        setLookIf(clueOpen(), pond_water, pond_glint);
    }
    // Bound only to the open door, so it is reachable only while the door is open.
    void Gotoscene4() {
        g().from_s5 = true;
        moveTo("scene4");  // the move saves
    }
    // The clue in the pond matters only between the door opening and the soil lock.
    void Pondbutton() {
        if (!clueOpen()) return;
        show(pond);
    }
    void Close_pond() { hide(pond); }

private:
    static bool clueOpen() { return g().used(items::PondKey) && !g().open_s4soil; }
};

ENG_REGISTER(Scene5Manager, c) {
    c.field("up_closedoor", &Scene5Manager::up_closedoor);
    c.field("closedoor", &Scene5Manager::closedoor);
    c.field("opendoor", &Scene5Manager::opendoor);
    c.field("pond", &Scene5Manager::pond);
    c.field("pond_water", &Scene5Manager::pond_water);
    c.field("pond_glint", &Scene5Manager::pond_glint);
    c.handler("Onclik_closedoor", &Scene5Manager::Onclik_closedoor);
    c.handler("Close_upclosedoor", &Scene5Manager::Close_upclosedoor);
    c.handler("Useitem0", &Scene5Manager::Useitem0);
    c.handler("Gotoscene4", &Scene5Manager::Gotoscene4);
    c.handler("Pondbutton", &Scene5Manager::Pondbutton);
    c.handler("Close_pond", &Scene5Manager::Close_pond);
}

// ---- garden1: the candles ---------------------------------------------------------

class Garden1Manager : public StageController {
public:
    eng::ObjRef candle;
    eng::ObjRef fire1;
    eng::ObjRef fire2;
    eng::ObjRef woman;
    eng::ObjRef Item25;
    // The shrine as seen from the path: the matches lie between its candles until
    // taken, and the candles burn once lit in the close-up.
    eng::CompRef<eng::Image> niche_image;
    eng::Picture niche_taken;
    eng::Picture niche_lit;

    void onFirstFrame() override {
        hide(candle);
        eng::setShown(fire1, g().used(items::Matches));
        eng::setShown(fire2, g().used(items::Matches));
        if (g().found(items::Matches)) showPicture(niche_image, niche_taken);
        if (g().used(items::Matches)) showPicture(niche_image, niche_lit);
        // The woman leaves once the matches are found, but only between visits.
        if (g().found(items::Matches)) {
            remove(Item25);
            remove(woman);
        }
        lookUpItem();
    }

    void Candlebutton() { show(candle); }
    void Close_candle() { hide(candle); }
    void OnGetItem25() {
        getItem(items::Matches, Item25);
        showPicture(niche_image, niche_taken);
    }
    void Useitem25() {
        if (!selected(items::Matches)) return;
        se(Sfx::Success);
        show(fire1);
        show(fire2);
        showPicture(niche_image, niche_lit);
        useUp(items::Matches);
    }
};

ENG_REGISTER(Garden1Manager, c) {
    c.field("candle", &Garden1Manager::candle);
    c.field("fire1", &Garden1Manager::fire1);
    c.field("fire2", &Garden1Manager::fire2);
    c.field("woman", &Garden1Manager::woman);
    c.field("Item25", &Garden1Manager::Item25);
    c.field("niche_image", &Garden1Manager::niche_image);
    c.field("niche_taken", &Garden1Manager::niche_taken);
    c.field("niche_lit", &Garden1Manager::niche_lit);
    c.handler("Candlebutton", &Garden1Manager::Candlebutton);
    c.handler("Close_candle", &Garden1Manager::Close_candle);
    c.handler("OnGetItem25", &Garden1Manager::OnGetItem25);
    c.handler("Useitem25", &Garden1Manager::Useitem25);
}
