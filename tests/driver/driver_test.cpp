// The whole game through the driver's commands: what a script from outside may hand
// the driver, and the moves the game makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log.h"
#include "game/core/move.h"
#include "support/whole_game.h"

namespace {

using DriverArgs = WholeGame;

// A value nested too deep is refused with a plain reason, not walked (compared,
// printed, stored) until the stack runs out; one within the limit is compared.
TEST_F(DriverArgs, DeeplyNestedValuesAreRefused) {
    auto deep = [](int n, bool closed) { return std::string(n, '[') + (closed ? std::string(n, ']') : ""); };
    struct Case { const char* what; std::string line; const char* reason; };
    const Case cases[] = {
        {"expect, unclosed", "expect stage " + deep(100000, false), "nested deeper than 64 levels"},
        {"expect, closed", "expect stage " + deep(100000, true), "nested deeper than 64 levels"},
        {"set, closed", "set flags.s1button_ok " + deep(100000, true), "nested deeper than 64 levels"},
        {"expect, within the limit", "expect stage " + deep(60, true), "expect stage: got"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why = failure(c.line);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why.substr(0, 200);
        EXPECT_LT(why.size(), 400u) << "the reason does not echo the whole value";
    }
    EXPECT_EQ(failure("frames 1"), "") << "the session still runs";
}

// A controller's own move is checked against the table of moves when it is made: one
// the table lists goes quietly, one it does not is an error line (which the monkey
// and the play scenarios' logs show), and the move is still made.
TEST_F(DriverArgs, ControllerMovesOutsideTheTableAreLogged) {
    std::vector<std::string> errors;
    int sink = eng::log().addSink([&](eng::LogLevel level, const std::string& line) {
        if (level == eng::LogLevel::Error) errors.push_back(line);
    });
    ASSERT_EQ(failure("wait 4.1"), "");
    ASSERT_EQ(failure("tap TitleManager.PushStartButton"), "");
    struct Case { const char* from; const char* to; bool listed; };
    const Case cases[] = {
        {"room3_box", "room3", true},
        {"scene5", "scene4", true},
        {"room3_box", "room6", false},
        {"scene4", "scene5", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        ASSERT_EQ(failure(std::string("goto ") + c.from), "");
        Move* move = findMove();
        ASSERT_TRUE(move);
        errors.clear();
        move->codeMove(c.to);
        EXPECT_EQ(move->shownStage(), c.to);
        if (c.listed) EXPECT_TRUE(errors.empty()) << errors.front();
        else EXPECT_EQ(errors, std::vector<std::string>{std::string("move ") + c.from + " -> " + c.to + " is not in the table of moves"});
    }
    eng::log().removeSink(sink);
}

}  // namespace
