// The simulated ad platform's banner: a strip anchored to an edge of the screen.
//
// load() puts the strip up at once (kept across scene loads, drawn above the game and
// below the video screen, catching taps in its own area); it says plainly that it is
// an advertising stand-in. The network and the fill switch do not affect banners. A
// malformed unit id leaves the banner hidden and is logged once. destroy() takes the
// strip down; a later load() puts it up again. The destructor destroys, so a banner
// that is dropped or replaced never leaves a strip behind.
#pragma once
#include <string>

#include "ads/request.h"
#include "engine/object.h"

namespace ads {

// Full width of the screen; the platform picks the height for the device: 50
// logical pixels on the 720 x 1280 screen (the game keeps that strip free).
enum class BannerSize { FullWidth };
enum class BannerPosition { Bottom };

class Banner {
public:
    static constexpr float kHeight = 50;
    static constexpr int kLayer = 9000;

    Banner(std::string unitId, BannerSize size, BannerPosition position);
    ~Banner();
    Banner(const Banner&) = delete;
    Banner& operator=(const Banner&) = delete;

    void load(const Request& request);
    void destroy();

    bool shown() const;
    const std::string& unitId() const { return unitId_; }
    BannerSize size() const { return size_; }
    BannerPosition position() const { return position_; }
    // Where the strip goes, in logical pixels.
    eng::Rect rect() const;
    // The strip's object while it is up, else null.
    eng::Object* strip() const;

    // Whether any banner of this process is up (the play driver's snapshot).
    static bool anyShown();

private:
    std::string unitId_;
    BannerSize size_;
    BannerPosition position_;
    eng::ObjRef root_;
};

}  // namespace ads
