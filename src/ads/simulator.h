// Test controls of the simulated ad platform, for the play driver and tests.
//
// watchToEnd() and closeEarly() only ask; the video screen acts on the next frame-loop
// pass (like a player's tap on it), so run a frame or two before reading the result.
#pragma once
#include <string>

namespace ads {

class Simulator {
public:
    // Whether the network has an ad to give (default on). A request that cannot be
    // filled fails on the next frame.
    static void setFill(bool on);
    static bool fill();

    // The video on show plays to its end: rewarded (unless already paid), then
    // closed, and the screen is removed. False when no video is on show.
    static bool watchToEnd();
    // The video on show is closed now: closed only (no reward unless it was already
    // paid). False when no video is on show.
    static bool closeEarly();

    // "none", "loading", "ready", "waiting" (the last load failed; the game waits to
    // retry) or "showing".
    static std::string videoState();
    static int requestCount();
    static bool bannerShown();

    // Back to the state of a fresh launch: no video, no pending request, no
    // subscribers, zero requests, fill on, no unit id reported. Overlays of the
    // running engine are removed. For tests that run several engines in one process.
    static void reset();
};

}  // namespace ads
