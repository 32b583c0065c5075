// AudioManager: the one long-lived sound player. Sounds are chosen by number:
// effects index `clip`, music indexes `clip_bgm`. Two switches decide what may sound.
//
// Sound-effect numbers: 0 success and get, 1 click, 2 arrival at the water,
// 3 drawer. Music 0 is the only piece.
#pragma once
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/ui.h"

class AudioManager : public eng::Component {
public:
    static AudioManager* instance;

    eng::CompRef<eng::AudioChannel> bgmSource;  // music channel
    eng::CompRef<eng::AudioChannel> seSource;   // sound-effect channel
    std::vector<std::string> clip;              // sound effects by number
    std::vector<std::string> clip_bgm;          // music by number
    bool se = true;
    bool bgm = true;

    void PlaySE(int soundNumber);
    void StopSE();
    void PlayBGM(int soundNumber);
    // Kept: the sound player's handler list names these two; nothing in the game calls
    // them (the settings window works the music channel itself).
    void StopBGM();
    void SetVolume(float vol);

    void onCreate() override;
    ~AudioManager() override;
};
