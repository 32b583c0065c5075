// Stage switching: Move shows one stage view at a time under "stage"; MoveMethod
// carries the navigation handlers of the stage templates.
//
// The table of moves is every way play goes from one stage to another, in one place:
//   - gotoMoves(): the MoveMethod handlers, registered from it under their names;
//   - relayMoves(): the animation stages' relays, registered from it under theirs;
//   - codeMoves(): the moves controllers make in their own code (moveTo).
// The prefetch follows it (Move::nextStages), the content check reads it, and a move
// made that is not in it is logged as an error when it is made.
#pragma once
#include <string>
#include <vector>

#include "engine/object.h"
#include "game/core/global.h"

// A MoveMethod handler: its registered name, every stage it may lead to, what the
// walk itself does (null for nothing), and the rule that picks the stage now ("" to
// stay). `pick` only reads the state.
struct GotoMove {
    const char* handler;
    std::vector<std::string> to;
    void (*walk)();
    std::string (*pick)();
};

// The relay of an animation stage: its registered class, its stage, whether it plays
// the arrival sound, the flags its end sets, and the stage play goes on in.
struct RelayMove {
    const char* cls;
    const char* stage;
    bool arrivalSound;
    std::vector<bool Global::*> flags;
    const char* next;
};

// A move a stage's controller makes by itself.
struct CodeMove {
    const char* from;
    const char* to;
};

const std::vector<GotoMove>& gotoMoves();
const std::vector<RelayMove>& relayMoves();
const std::vector<CodeMove>& codeMoves();
// Every stage the table leads to or from.
std::vector<std::string> stagesOfMoves();
// `from`, then the stages the table of moves leads to, nearest first; then any stage
// of the table not reached from it.
std::vector<std::string> stagesByDistance(const std::string& from);
// From the splash on, before the play scene exists: the title's and the play scene's
// pictures, then every stage's, nearest first from the stage the game will open in,
// go to the lasting store.
void fillFromLaunch();

class Move : public eng::Component {
public:
    eng::ObjRef now;    // the stage view shown now
    eng::ObjRef stage;  // holder of stage views

    void onCreate() override;
    void OnMove(const std::string& sceneName);
    // A controller's own move from the stage shown: logged as an error when the table
    // does not list it, and made all the same.
    void codeMove(const std::string& to);
    // The template name of the view shown, "" when none.
    std::string shownStage() const;
    // Stages one move away from a stage, as the table has them: the ones the game
    // state picks now first.
    static std::vector<std::string> nextStages(const std::string& stage);
};

class MoveMethod : public eng::Component {
public:
    void onFirstFrame() override;
    // Runs one row of gotoMoves().
    void follow(const GotoMove& row);

private:
    Move* move = nullptr;
};

// The stage switcher of the play scene, or null outside it.
Move* findMove();
