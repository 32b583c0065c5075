// SdlAudio: the two audio buses on SDL2_mixer.
//
// Music is one Mix_Music (streamed, OGG) at a time; effects are Mix_Chunks on 16
// mixing channels. A one-shot on the music bus is a chunk on a channel that follows
// the music volume. Clips are loaded once and kept; a clip that cannot be loaded is
// logged once and plays nothing.
//
// Without a sound device the game runs silent and the bus state is kept in memory,
// so isPlaying answers what would be playing: music from play() until stop() (its
// length is unknown then, so a clip that does not loop counts until stopped too),
// a looping effect until stop(), one-shots never.
#pragma once
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/platform.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace plat {

class SdlAudio : public eng::AudioDevice {
public:
    static constexpr int kChannels = 16;
    // preload() opens a clip file larger than this as a stream instead of decoding it.
    static constexpr std::uintmax_t kStreamedClipBytes = 64 * 1024;

    // Opens the sound device; runs silent when it cannot. SDL_mixer is one per
    // process, so there is one SdlAudio at a time.
    explicit SdlAudio(std::string assetRoot);
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    bool silent() const { return !open_; }

    void play(eng::AudioBus bus, const std::string& clip, bool loop) override;
    void playOneShot(eng::AudioBus bus, const std::string& clip) override;
    void stop(eng::AudioBus bus) override;
    bool isPlaying(eng::AudioBus bus) override;
    void setVolume(eng::AudioBus bus, float volume) override;
    // Effects must start without a delay, so a clip is decoded here as a chunk.
    void preload(const std::string& clip) override;

private:
    Mix_Chunk* chunk(const std::string& clip);
    Mix_Music* music(const std::string& clip);
    void failed(const std::string& clip, const std::string& why);
    int playChunk(eng::AudioBus bus, Mix_Chunk* c, int loops);
    static int busIndex(eng::AudioBus bus) { return bus == eng::AudioBus::Music ? 0 : 1; }

    std::string assetRoot_;
    bool open_ = false;
    bool mixInit_ = false;
    std::unordered_map<std::string, Mix_Chunk*> chunks_;
    std::unordered_map<std::string, Mix_Music*> musics_;
    std::unordered_set<std::string> failed_;
    std::array<float, 2> volume_{1.0f, 1.0f};
    std::array<eng::AudioBus, kChannels> channelBus_{};
    int heldEffect_ = -1;  // the channel of the effect play() holds
    // Silent mode: what would be playing.
    bool silentMusic_ = false;
    bool silentHeldEffect_ = false;
};

}  // namespace plat
