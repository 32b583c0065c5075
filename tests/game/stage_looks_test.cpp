// The pictures of every stage that follow the game state: played through the driver's
// commands on the whole game, then read off the stage's own objects (the snapshot
// names what is visible, not which picture it shows).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/ui.h"
#include "support/whole_game.h"


namespace {


struct Case {
    const char* what;
    std::vector<const char*> script;  // after the title
    const char* stage;
    const char* object;  // path under the stage's root
    const char* picture;
};

// The whole game, past its title.
class Game : public WholeGame {
protected:
    void SetUp() override {
        WholeGame::SetUp();
        run("wait 4.1");
        run("tap TitleManager.PushStartButton");
    }
    std::string pictureOf(const std::string& stage, const std::string& path) {
        eng::Object* root = engine->find(stage);
        if (!root) return "(no stage " + stage + ")";
        eng::Object* o = root->findChild(path);
        if (!o) return "(no object " + path + ")";
        auto* img = o->getComponent<eng::Image>();
        return img ? img->picture.path : "(no picture)";
    }
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class StageLooks : public Game, public ::testing::WithParamInterface<Case> {};

TEST_P(StageLooks, ShowsThePictureOfTheState) {
    const Case& c = GetParam();
    for (const char* line : c.script) run(line);
    EXPECT_EQ(pictureOf(c.stage, c.object), c.picture) << c.what;
}

const char* kOpenBed = "tap Scene1Manager.Flowerbutton";

INSTANTIATE_TEST_SUITE_P(
    States, StageLooks,
    ::testing::Values(
        // The flower bed: dry, watered on an earlier visit, watered just now, bloomed.
        Case{"dry bud", {"goto scene1", kOpenBed}, "scene1", "up_flower/bud", "art/scene1/bud.svg"},
        Case{"dry plant", {"goto scene1"}, "scene1", "sprout", "art/scene1/sprout.svg"},
        Case{"watered bud", {"set status.5 used", "goto scene1", kOpenBed}, "scene1", "up_flower/bud",
             "art/scene1/bud_opening.svg"},
        Case{"watered plant", {"set status.5 used", "goto scene1"}, "scene1", "sprout",
             "art/scene1/sprout_opening.svg"},
        Case{"bud on pouring",
             {"goto scene1", "call Item.OnGet(5)", "tap About.OnClose", kOpenBed, "tap slot 0",
              "tap Scene1Manager.Useitem5"},
             "scene1", "up_flower/bud", "art/scene1/bud_opening.svg"},
        Case{"plant once bloomed",
             {"set status.5 used", "set flags.water_move true", "set flags.dooranima true", "goto scene1"}, "scene1",
             "sprout", "art/scene1/sprout.svg"},
        // The yard: the porch's pond door, and the door view by the way the player came.
        Case{"porch, pond door shut", {"goto scene4"}, "scene4", "bg", "art/scene4/bg.svg"},
        Case{"porch, pond door open", {"set status.0 used", "goto scene4"}, "scene4", "bg",
             "art/scene4/bg_pond_open.svg"},
        Case{"house door looked at", {"goto scene4", "tap Scene4Manager.Doorbutton"}, "scene4", "door/door_face",
             "art/scene4/door_view.svg"},
        Case{"through the pond door", {"set status.0 used", "goto scene5", "tap Scene5Manager.Gotoscene4"}, "scene4",
             "door/door_face", "art/scene4/door_arrival.svg"},
        Case{"house door after the arrival",
             {"set status.0 used", "goto scene5", "tap Scene5Manager.Gotoscene4", "tap Scene4Manager.Close_door",
              "tap Scene4Manager.Doorbutton"},
             "scene4", "door/door_face", "art/scene4/door_view.svg"},
        // The garden's shrine: cold, lit on an earlier visit, lit just now.
        Case{"cold candles", {"goto garden1"}, "garden1", "niche", "art/garden1/niche.svg"},
        Case{"lit candles", {"set status.25 used", "goto garden1"}, "garden1", "niche",
             "art/garden1/niche_open.svg"},
        Case{"candles on lighting",
             {"goto garden1", "call Item.OnGet(25)", "tap About.OnClose", "tap Garden1Manager.Candlebutton",
              "tap slot 0", "tap Garden1Manager.Useitem25", "tap Garden1Manager.Close_candle"},
             "garden1", "niche", "art/garden1/niche_open.svg"},
        // The matches between the candles, until taken.
        Case{"matches on the shelf", {"goto garden1"}, "garden1", "niche", "art/garden1/niche.svg"},
        Case{"matches taken earlier", {"call Item.OnGet(25)", "tap About.OnClose", "goto garden1"}, "garden1", "niche",
             "art/garden1/niche_empty.svg"},
        Case{"matches taken just now", {"goto garden1", "tap Garden1Manager.Candlebutton", "tap Garden1Manager.OnGetItem25", "tap About.OnClose"},
             "garden1", "niche", "art/garden1/niche_empty.svg"},
        // The trowel on the bench, until taken.
        Case{"trowel on the bench", {"goto scene2"}, "scene2", "bench", "art/scene2/bench_trowel.svg"},
        Case{"trowel taken earlier", {"call Item.OnGet(2)", "tap About.OnClose", "goto scene2"}, "scene2", "bench",
             "art/scene2/bench.svg"},
        Case{"trowel taken just now",
             {"goto scene2", "tap Scene2Manager.Upbenchbutton", "tap Scene2Manager.OnGetItem2", "tap About.OnClose"},
             "scene2", "bench", "art/scene2/bench.svg"},
        // The pond glints exactly while its close-up opens: door open, soil lock unsolved.
        Case{"pond, door shut", {"goto scene5"}, "scene5", "pond", "art/scene5/pond.svg"},
        Case{"pond, door open", {"set status.0 used", "goto scene5"}, "scene5", "pond", "art/scene5/pond_glint.svg"},
        Case{"pond, soil lock solved", {"set status.0 used", "set flags.open_s4soil true", "goto scene5"}, "scene5",
             "pond", "art/scene5/pond.svg"},
        Case{"pond, door opened just now", {"goto scene5", "call Item.OnGet(0)", "tap About.OnClose", "tap Scene5Manager.Onclik_closedoor", "tap slot 0",
              "tap Scene5Manager.Useitem0"},
             "scene5", "pond", "art/scene5/pond_glint.svg"},
        Case{"pond, door opened after the soil lock",
             {"set flags.open_s4soil true", "goto scene5", "call Item.OnGet(0)", "tap About.OnClose",
              "tap Scene5Manager.Onclik_closedoor", "tap slot 0", "tap Scene5Manager.Useitem0"}, "scene5",
             "pond", "art/scene5/pond.svg"},
        // The locks' small pictures: shut until solved, then what was set.
        Case{"plate unsolved", {"goto scene1"}, "scene1", "plate", "art/scene1/plate.svg"},
        Case{"plate solved", {"set flags.s1button_ok true", "goto scene1"}, "scene1", "plate",
             "art/scene1/plate_solved.svg"},
        Case{"soil lid locked", {"set status.2 used", "goto scene4_soil"}, "scene4_soil", "lid",
             "art/scene4_soil/trapdoor.svg"},
        Case{"soil lid solved earlier", {"set status.2 used", "set flags.open_s4soil true", "goto scene4_soil"},
             "scene4_soil", "lid", "art/scene4_soil/trapdoor_unlocked.svg"},
        Case{"soil lid solved just now", {"set status.2 used", "goto scene4_soil", "tap Scene4_soilManager.LidCp",
              // e: pink heart, f: white circle, g: blue drop, h: yellow star
              "tap Scene4_soilManager.Onclick_ew", "tap Scene4_soilManager.Onclick_eb",
              "tap Scene4_soilManager.Onclick_gw", "tap Scene4_soilManager.Onclick_hw",
              "tap Scene4_soilManager.Onclick_hb", "tap Scene4_soilManager.Onclick_hp",
              "tap Scene4_soilManager.Okbutton"}, "scene4_soil", "lid",
             "art/scene4_soil/trapdoor_unlocked.svg"},
        // The wall lock's own picture behind its close-up: pegs at the start until solved,
        // the set pegs from the press that solves it.
        Case{"wall lock unsolved", {"goto scene4_wall"}, "scene4_wall", "bolt_lock", "art/scene4_wall/small_lock.svg"},
        Case{"wall lock solved earlier", {"set flags.wallbutton_ok true", "goto scene4_wall"}, "scene4_wall",
             "bolt_lock", "art/scene4_wall/small_lock_open.svg"},
        Case{"wall lock wrong setting",
             {"goto scene4_wall", "tap Scene4_wallManager.Upwallbutton", "tap Scene4_wallManager.Onclick_a1",
              "tap Scene4_wallManager.OKbutton"},
             "scene4_wall", "bolt_lock", "art/scene4_wall/small_lock.svg"},
        Case{"wall lock solved just now",
             {"goto scene4_wall", "tap Scene4_wallManager.Upwallbutton",
              // a2, b4, c3, d5 from the first column
              "tap Scene4_wallManager.Onclick_a1", "tap Scene4_wallManager.Onclick_b1",
              "tap Scene4_wallManager.Onclick_b2", "tap Scene4_wallManager.Onclick_b3",
              "tap Scene4_wallManager.Onclick_c1", "tap Scene4_wallManager.Onclick_c2",
              "tap Scene4_wallManager.Onclick_d1", "tap Scene4_wallManager.Onclick_d2",
              "tap Scene4_wallManager.Onclick_d3", "tap Scene4_wallManager.Onclick_d4",
              "tap Scene4_wallManager.OKbutton", "tap Scene4_wallManager.Close_upwall"},
             "scene4_wall", "bolt_lock", "art/scene4_wall/small_lock_open.svg"},
        Case{"earth patch locked", {"set status.2 used", "goto scene4"}, "scene4", "earth", "art/scene4/earth.svg"},
        Case{"earth patch solved", {"set status.2 used", "set flags.open_s4soil true", "goto scene4"}, "scene4",
             "earth", "art/scene4/earth_open.svg"},
        // A back or close control whose next press shuts a lid says so while the lid is open.
        Case{"chest back, lid shut", {"set flags.open_s4box true", "goto scene4_box"}, "scene4_box", "back",
             "art/ui/arrow_back.svg"},
        Case{"chest back, lid open",
             {"set flags.open_s4box true", "goto scene4_box", "tap Scene4_boxManager.Onclick_closelid"}, "scene4_box",
             "back", "art/ui/shut_lid.svg"},
        Case{"chest back, lid shut by it",
             {"set flags.open_s4box true", "goto scene4_box", "tap Scene4_boxManager.Onclick_closelid",
              "tap Scene4_boxManager.Gotoscene4"},
             "scene4_box", "back", "art/ui/arrow_back.svg"},
        Case{"freezer close, door open",
             {"set flags.open_freezer true", "goto room3_kitchen", "tap Room3_kitchinManager.Freezerbutton",
              "tap Room3_kitchinManager.Onclick_closedoor"},
             "room3_kitchen", "up_freezer/close", "art/ui/shut_lid.svg"},
        // The bear picture's hook spot stays empty while the hook is only in the bar: the
        // solution uses it up, and only then does it hang there.
        Case{"picture, no hook", {"goto room1_picture"}, "room1_picture", "bg", "art/room1_picture/bg_nohook.svg"},
        Case{"picture, hook in the bar", {"set status.6 got", "goto room1_picture"}, "room1_picture", "bg",
             "art/room1_picture/bg_nohook.svg"},
        Case{"picture, hook hung", {"set status.6 used", "goto room1_picture"}, "room1_picture", "bg",
             "art/room1_picture/bg.svg"},
        // The animal box's faces doze until the animals have run out of the wardrobe.
        Case{"animal box before the run", {"goto room5_animalbox", "tap Room5_animalboxManager.Upbutton"},
             "room5_animalbox", "pushbutton/btn_ca/face", "art/room5_animalbox/face_ca_asleep.svg"},
        Case{"animal box after the run",
             {"set flags.animalanima true", "goto room5_animalbox", "tap Room5_animalboxManager.Upbutton"},
             "room5_animalbox", "pushbutton/btn_ca/face", "art/room5_animalbox/face_ca.svg"},
        // The arrow to the room behind the woman's door shows the way shut until she has drunk.
        Case{"way to room5 shut", {"goto room4"}, "room4", "right", "art/ui/arrow_right_shut.svg"},
        Case{"way to room5 open", {"set status.27 used", "goto room4"}, "room4", "right", "art/ui/arrow_right.svg"},
        // The wardrobe rattles in its own view too while the woken animals are shut in it.
        Case{"wardrobe unlocked", {"set flags.cb1num_ok true", "goto room2_capboard"}, "room2_capboard", "cabinet",
             "art/room2_capboard/cabinet_open.svg"},
        Case{"wardrobe rattling", {"set flags.cb1num_ok true", "set status.23 used", "goto room2_capboard"},
             "room2_capboard", "cabinet", "art/room2_capboard/cabinet_stir.svg"},
        Case{"wardrobe after the run",
             {"set flags.cb1num_ok true", "set status.23 used", "set flags.animalanima true", "goto room2_capboard"},
             "room2_capboard", "cabinet", "art/room2_capboard/cabinet_open.svg"},
        // A state picture follows a change made in its own view at once.
        Case{"fridge unlocked just now",
             {"goto room3_kitchen", "tap Room3_kitchinManager.Freezerbutton", "tap Room3_kitchinManager.numBtn(4)",
              "tap Room3_kitchinManager.numBtn(2)", "tap Room3_kitchinManager.numBtn(1)",
              "tap Room3_kitchinManager.numBtn(3)", "tap Room3_kitchinManager.btnE"},
             "room3_kitchen", "fridge", "art/room3_kitchen/fridge_open.svg"},
        // The door animation shows the yard's lock as the player left it.
        Case{"door animation lock", {"set flags.wallbutton_ok true", "goto door_animation"}, "door_animation",
             "bolt_lock", "art/scene4_wall/small_lock_open.svg"}),
    [](const ::testing::TestParamInfo<Case>& i) {
        std::string n = i.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The watered bud sways until it blooms; a dry one stands still.
TEST_F(Game, OnlyTheWateredBudSways) {
    run("goto scene1");
    run(kOpenBed);
    eng::Object* bud = engine->find("scene1")->findChild("up_flower/bud");
    ASSERT_NE(bud, nullptr);
    run("wait 0.8");
    EXPECT_EQ(bud->rotation, 0.f);
    run("set status.5 used");
    run("goto scene1");
    run(kOpenBed);
    bud = engine->find("scene1")->findChild("up_flower/bud");
    ASSERT_NE(bud, nullptr);
    run("wait 0.8");
    EXPECT_GT(bud->rotation, 1.f);
}

}  // namespace
