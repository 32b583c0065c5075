// SystemWindow: the settings window. It shows and flips the sound player's two
// switches, sets the music volume, opens the how-to-play panel and the privacy
// policy. The switches live in the sound player; the window only shows them.
#pragma once
#include <string>

#include "engine/object.h"
#include "engine/registry.h"
#include "engine/ui.h"

class SystemWindow : public eng::Component {
public:
    eng::ObjRef system;  // the window panel
    eng::CompRef<eng::Image> se_bg;
    eng::Picture se_on;
    eng::Picture se_off;
    eng::CompRef<eng::Image> bgm_bg;
    eng::Picture bgm_on;
    eng::Picture bgm_off;
    eng::CompRef<eng::Slider> slider;
    eng::ObjRef howtoplay;
    std::string url;  // privacy policy; always the setting, whatever a template says

    void onCreate() override;
    void onFirstFrame() override;

    void OnOpen();
    void OnClose();
    void OnSE();
    void OnBGM();
    void OnVolumeBGM();
    void Howtobutton();
    void Howto_closebutton();
    void Onclick_link();
};

// The word under a toggle ("ON" / "OFF"), so a switch reads without its picture's
// colours. It follows the sound player's switch named by `which` ("se" or "bgm").
class SwitchLabel : public eng::Component {
public:
    std::string which = "se";

    void onCreate() override;
    void onGui() override;

private:
    void refresh();
    eng::Text* text = nullptr;
};
