// The screens around play: the fading splash, the title, the end.
#pragma once
#include <string>

#include "engine/object.h"
#include "engine/registry.h"
#include "engine/ui.h"

class Splash : public eng::Component {
public:
    float secondsIN = 1;
    float secondsOUT = 1;
    float delay = 1;
    std::string sceneName;
    eng::Color color;
    eng::CompRef<eng::Image> image;
    float variationIN = 0;
    float variationOUT = 0;
    bool fadeIn = true;

    void onCreate() override;
    void onFirstFrame() override;
    void onFrame() override;
    void onGui() override;
    void FadeOut();

private:
    bool valid = true;
    bool leaving = false;
    double alpha = 0;
};

class TitleManager : public eng::Component {
public:
    eng::ObjRef LoadBtn;
    eng::ObjRef NewGameDialog;  // asks before a new game erases a saved one

    void onCreate() override;
    void PushStartButton();
    void OnLoadBtn();
    void ConfirmNewGame();
    void CancelNewGame();

private:
    void StartNewGame();
    bool saved = false;  // a stage is saved: Continue is offered
};

class EndManager : public eng::Component {
public:
    std::string url;

    void onCreate() override;
    void Onclick_link();
};

class Scene2_afterManager : public eng::Component {
public:
    void Onclick_endbutton();
};
