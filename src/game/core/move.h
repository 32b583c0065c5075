// Stage switching: Move shows one stage view at a time under "stage"; MoveMethod
// carries the navigation handlers of the stage templates.
#pragma once
#include <string>
#include <vector>

#include "engine/object.h"

class Move : public eng::Component {
public:
    eng::ObjRef now;    // the stage view shown now
    eng::ObjRef stage;  // holder of stage views

    void onCreate() override;
    void OnMove(const std::string& sceneName);
    // The template name of the view shown, "" when none.
    std::string shownStage() const;
    // Stages one move away from a stage (some may not exist): those its Goto handlers
    // can lead to, and where its own code moves on to by itself; the ones the game
    // state makes likely first.
    static std::vector<std::string> nextStages(const std::string& stage);
};

class MoveMethod : public eng::Component {
public:
    void onFirstFrame() override;

    void Gotoscene1();
    void Gotoscene1_button();
    void Gotoscene2();
    void Gotoscene3();
    void Gotoscene4();
    void Gotoscene4_soil();
    void Gotoscene4_box();
    void Gotoscene4_wall();
    void Gotoscene5();
    void Gotoroom1();
    void Gotoroom1_picture();
    void Gotoroom2();
    void Gotoroom2_capboard();
    void Gotoroom2_cb1();
    void Gotoroom3();
    void Gotoroom3_kitchen();
    void Gotoroom3_box();
    void Gotoroom4();
    void Gotoroom4_entrance();
    void Gotoroom4_flowerwall();
    void Gotoroom5();
    void Gotoroom5_yellowbox();
    void Gotoroom5_bluebox();
    void Gotoroom5_animal();
    void Gotoroom5_animalbox();
    void Gotoroom6();
    void Gotoroom6_wall();
    void Gotogarden1();
    void Gotogarden2();

private:
    void go(const std::string& stage);
    void waterStep();
    Move* move = nullptr;
};

// The stage switcher of the play scene, or null outside it.
Move* findMove();
