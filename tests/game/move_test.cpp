// The stage map the prefetch follows: every stage is one move away from another,
// and the moves stage code makes by itself are on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/engine.h"
#include "game/core/move.h"
#include "platform/headless/headless_platform.h"

namespace fs = std::filesystem;

namespace {

// Asks Move which stages can follow a given one and checks the answers against the stages in the
// real asset folder. SetUp starts an engine on those assets and gathers the stage names, and leads
// then looks for one stage in another's list. The engine is released before the platform, a plain
// member, goes away.
struct MoveMap : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("ge_move_" + std::to_string(::getpid()));
    plat::HeadlessPlatform platform{GE_ASSET_DIR, "en"};
    std::unique_ptr<eng::Engine> engine;
    std::vector<std::string> stages;

    void SetUp() override {
        fs::create_directories(dir);
        engine = std::make_unique<eng::Engine>(platform, eng::Engine::Options{GE_ASSET_DIR, (dir / "s.db").string()});
        // A stage is named by its file without the extension, so a newly added one joins the check
        // by itself.
        for (auto& e : fs::directory_iterator(fs::path(GE_ASSET_DIR) / "GameScenes"))
            if (e.path().extension() == ".json") stages.push_back(e.path().stem().string());
        // With an empty list the loop over stages would pass without checking anything.
        ASSERT_FALSE(stages.empty());
    }
    void TearDown() override {
        engine.reset();
        fs::remove_all(dir);
    }
    bool leads(const std::string& from, const std::string& to) {
        auto next = Move::nextStages(from);
        return std::find(next.begin(), next.end(), to) != next.end();
    }
};

TEST_F(MoveMap, EveryStageIsOneMoveFromAnother) {
    for (auto& s : stages) {
        bool reached = false;
        // A stage leading to itself does not count as reached.
        for (auto& from : stages) reached = reached || (from != s && leads(from, s));
        EXPECT_TRUE(reached) << s << " is reached from no stage: its first visit is never prefetched";
    }
}

TEST_F(MoveMap, MovesByHandlersAndByStageCodeAreFound) {
    struct Edge {
        const char* from;
        const char* to;
    };
    for (auto e : {Edge{"scene3", "scene2"}, Edge{"scene3", "scene2_after"}, Edge{"scene3", "scene5"},
                   Edge{"scene2", "door_animation"},        // Gotoscene1 may pass the door animation
                   Edge{"room3_kitchen", "wo2_animation"},  // stage code
                   Edge{"wall_animation", "room4_flowerwall"}, Edge{"room3_box", "room3"}})
        EXPECT_TRUE(leads(e.from, e.to)) << e.from << " -> " << e.to;
    EXPECT_FALSE(leads("scene3", "scene3"));
    // A name with a path in it gives an empty list, not scene3's moves.
    EXPECT_TRUE(Move::nextStages("../scene3").empty());
}

}  // namespace
