// The hint flow: the play screen's hint button, the confirmation screen (watch a
// video or go back) and the hint screen, which shows the first hint whose step the
// player has not done yet.
#pragma once
#include "engine/object.h"

class HintbuttonManager : public eng::Component {
public:
    void Onclick_hintbutton();
};

class Hint_okManager : public eng::Component {
public:
    void Onclick_okbutton();
    void Backbutton();
};

class HintManager : public eng::Component {
public:
    static constexpr int kPanels = 22;

    eng::ObjRef hint1, hint2, hint3, hint4, hint5, hint6, hint7, hint8, hint9, hint10, hint11, hint12, hint13,
        hint14, hint15, hint16, hint17, hint18, hint19, hint20, hint21, hint22;

    void onFirstFrame() override;
    void onFrame() override;
    void Closebutton();

    // Panel n (1..22), null when out of range or gone.
    eng::Object* panel(int n) const;
    // The number of the panel the player reads: the lowest one still shown, 0 if none.
    int onView() const;

private:
    void removeDone();
};

// The hint screen's controller, or null outside it.
HintManager* findHintManager();
