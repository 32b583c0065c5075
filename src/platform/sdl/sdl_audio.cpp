/*
 * Plays named clips through SDL_mixer on a music bus and an effects bus. A clip name goes to
 * music() or chunk(), which return the cached handle or load the file, and the handle then goes to
 * the one music stream or, through playChunk(), to a mixing channel. channelBus_ remembers the bus
 * a channel last served, so stop(), isPlaying() and setVolume() find a bus's sounds by scanning
 * it. While open_ is false nothing is loaded or played, and only the volumes and the two silent
 * flags change.
 */
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <filesystem>

#include "engine/log.h"

namespace plat {

namespace {

// Maps 0..1 to the mixer's integer scale, where MIX_MAX_VOLUME is 128: 0.5 gives 64. The test is
// written as !(v > 0) so that NaN, which fails every comparison, gives silence too.
int mixVolume(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return MIX_MAX_VOLUME;
    return static_cast<int>(std::lround(v * MIX_MAX_VOLUME));
}

}  // namespace

SdlAudio::SdlAudio(std::string assetRoot) : assetRoot_(std::move(assetRoot)) {
    channelBus_.fill(eng::AudioBus::Effects);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        eng::log().error(std::string("audio: no sound device (") + SDL_GetError() + "); the game runs silent");
        return;
    }
    // Set before the device is opened, because the destructor must shut the audio subsystem down
    // even when Mix_OpenAudio fails and open_ stays false.
    mixInit_ = true;
    if ((Mix_Init(MIX_INIT_OGG) & MIX_INIT_OGG) == 0)
        eng::log().error(std::string("audio: no OGG support (") + Mix_GetError() + ")");
    // 2048 frames: the mixer wakes 21 times a second, half as often as with 1024, and an
    // effect starts within 46 ms of its tap, still heard as the tap's own sound; 4096
    // (93 ms) would be heard late.
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
        eng::log().error(std::string("audio: cannot open the sound device (") + Mix_GetError() +
                         "); the game runs silent");
        return;
    }
    open_ = true;
    Mix_AllocateChannels(kChannels);
    Mix_VolumeMusic(MIX_MAX_VOLUME);
}

SdlAudio::~SdlAudio() {
    if (open_) {
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
    }
    for (auto& [clip, c] : chunks_) Mix_FreeChunk(c);
    for (auto& [clip, m] : musics_) Mix_FreeMusic(m);
    if (open_) Mix_CloseAudio();
    if (mixInit_) {
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

// insert() tells whether the name is new, which keeps a repeated failure to one log line. Both
// loaders consult failed_ before they touch the disk, so a clip that failed in one is not loaded
// by the other.
void SdlAudio::failed(const std::string& clip, const std::string& why) {
    if (failed_.insert(clip).second) eng::log().error("sound " + clip + ": " + why);
}

Mix_Chunk* SdlAudio::chunk(const std::string& clip) {
    auto found = chunks_.find(clip);
    if (found != chunks_.end()) return found->second;
    if (failed_.count(clip)) return nullptr;
    std::string path = assetRoot_ + "/" + clip;
    Mix_Chunk* c = Mix_LoadWAV(path.c_str());
    if (!c) {
        failed(clip, std::string("cannot load ") + path + " (" + Mix_GetError() + ")");
        return nullptr;
    }
    chunks_[clip] = c;
    return c;
}

Mix_Music* SdlAudio::music(const std::string& clip) {
    auto found = musics_.find(clip);
    if (found != musics_.end()) return found->second;
    if (failed_.count(clip)) return nullptr;
    std::string path = assetRoot_ + "/" + clip;
    Mix_Music* m = Mix_LoadMUS(path.c_str());
    if (!m) {
        failed(clip, std::string("cannot load ") + path + " (" + Mix_GetError() + ")");
        return nullptr;
    }
    musics_[clip] = m;
    // A clip preloaded as a chunk but used as music need not stay decoded.
    auto asChunk = chunks_.find(clip);
    if (asChunk != chunks_.end()) {
        bool inUse = false;
        // Mix_GetChunk gives the chunk a channel used last, even after it ended, so a clip can
        // count as in use until other sounds have taken its channels.
        for (int ch = 0; ch < kChannels; ++ch) inUse = inUse || Mix_GetChunk(ch) == asChunk->second;
        if (!inUse) {
            Mix_FreeChunk(asChunk->second);
            chunks_.erase(asChunk);
        }
    }
    return m;
}

int SdlAudio::playChunk(eng::AudioBus bus, Mix_Chunk* c, int loops) {
    // A free channel, else the one that has played longest.
    int channel = -1;
    for (int ch = 0; ch < kChannels && channel < 0; ++ch)
        if (!Mix_Playing(ch) && ch != heldEffect_) channel = ch;
    if (channel < 0) channel = Mix_GroupOldest(-1);
    if (channel < 0) return -1;
    // Once the held channel is taken over it must be forgotten, or the next effect from play()
    // would halt the sound that replaced it.
    if (channel == heldEffect_) heldEffect_ = -1;
    Mix_HaltChannel(channel);
    channelBus_[channel] = bus;
    // Volume first, so the first samples are not at the channel's old volume.
    Mix_Volume(channel, mixVolume(volume_[busIndex(bus)]));
    return Mix_PlayChannel(channel, c, loops);
}

void SdlAudio::play(eng::AudioBus bus, const std::string& clip, bool loop) {
    if (bus == eng::AudioBus::Music) {
        if (!open_) {
            silentMusic_ = true;
            return;
        }
        Mix_Music* m = music(clip);
        if (!m) {
            Mix_HaltMusic();  // replaced by nothing
            return;
        }
        if (Mix_PlayMusic(m, loop ? -1 : 0) != 0) failed(clip, std::string("cannot play (") + Mix_GetError() + ")");
        return;
    }
    if (!open_) {
        silentHeldEffect_ = loop;
        return;
    }
    // The old effect ends before the new clip is looked up, so a clip that cannot be loaded still
    // replaces it, with silence. Clearing heldEffect_ also lets playChunk() reuse that channel.
    if (heldEffect_ >= 0) Mix_HaltChannel(heldEffect_);
    heldEffect_ = -1;
    if (Mix_Chunk* c = chunk(clip)) heldEffect_ = playChunk(bus, c, loop ? -1 : 0);
}

void SdlAudio::playOneShot(eng::AudioBus bus, const std::string& clip) {
    if (!open_) return;
    if (Mix_Chunk* c = chunk(clip)) playChunk(bus, c, 0);
}

void SdlAudio::stop(eng::AudioBus bus) {
    if (bus == eng::AudioBus::Music) silentMusic_ = false;
    else silentHeldEffect_ = false;
    if (!open_) return;
    if (bus == eng::AudioBus::Music) Mix_HaltMusic();
    for (int ch = 0; ch < kChannels; ++ch)
        if (channelBus_[ch] == bus) Mix_HaltChannel(ch);
    if (bus == eng::AudioBus::Effects) heldEffect_ = -1;
}

bool SdlAudio::isPlaying(eng::AudioBus bus) {
    if (!open_) return bus == eng::AudioBus::Music ? silentMusic_ : silentHeldEffect_;
    if (bus == eng::AudioBus::Music && Mix_PlayingMusic()) return true;
    for (int ch = 0; ch < kChannels; ++ch)
        if (channelBus_[ch] == bus && Mix_Playing(ch)) return true;
    return false;
}

void SdlAudio::setVolume(eng::AudioBus bus, float volume) {
    // Clamped to 0..1, with NaN becoming 0, and kept even when silent. playChunk() reads it for
    // sounds that start later; the loop below reaches those already playing.
    volume_[busIndex(bus)] = (volume > 0) ? (volume < 1 ? volume : 1.0f) : 0.0f;
    if (!open_) return;
    int v = mixVolume(volume_[busIndex(bus)]);
    if (bus == eng::AudioBus::Music) Mix_VolumeMusic(v);
    for (int ch = 0; ch < kChannels; ++ch)
        if (channelBus_[ch] == bus) Mix_Volume(ch, v);
}

void SdlAudio::preload(const std::string& clip) {
    if (!open_ || musics_.count(clip) || chunks_.count(clip)) return;
    // A long clip is music, streamed when it plays: opening it is enough. Decoding
    // the whole tune here cost ~30 ms of the launch.
    std::error_code ec;
    auto size = std::filesystem::file_size(assetRoot_ + "/" + clip, ec);
    // A size that cannot be read goes to chunk(), which logs the clip if it cannot load it either.
    // A file of exactly 65536 bytes is still decoded; one byte more makes it a stream.
    if (!ec && size > kStreamedClipBytes) music(clip);
    else chunk(clip);
}

}  // namespace plat
