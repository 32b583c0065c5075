// The simulated ad platform's rewarded video: one shared video that the game loads,
// shows, and hears back from through seven events.
//
// Controls of the platform's screens (tap targets for the play driver):
//   AdVideo.Close      the close button, top right of the video screen. Before the
//                      countdown ends it closes the video without a reward; after it,
//                      it dismisses the "reward earned" screen.
//   AdVideo.LearnMore  the "Learn more" button under the commercial; raises
//                      leftApplication (nothing is opened: there is no advertiser).
// The banner and the "no video" notice have no controls (the banner only catches
// taps, so they never reach the game under it).
//
// How it behaves (chosen to match what a real mobile ad network does):
//   - Every event is raised from the engine's frame loop (the platform's clock
//     component, during the every-frame steps), never inside load() or show(), so the
//     game's handlers run on the main thread between frames, one at a time.
//   - load(): counted at once. With fill on, the network reachable and a well-formed
//     unit id, the video is ready kLoadSeconds of game time later (loaded); otherwise
//     it fails on the next frame (failedToLoad, with a message). A load while another
//     is in flight replaces it (the replaced one raises nothing). A load while ready
//     drops the ready video and loads afresh.
//   - A load while the video is on show is held: it starts when the video closes, so
//     the next video is never loaded under a playing one. The state stays "showing"
//     until then; two held loads keep only the last.
//   - show() when ready: the video screen goes up at once (a full-screen overlay above
//     everything, kept across scene loads, blocking taps to the game); opening and
//     started follow on the next frame-loop pass. A kVideoSeconds countdown runs under
//     a looping stand-in commercial; at its end rewarded is raised (the reward is paid
//     at the end) and the screen says the reward is earned until it is closed. Closing
//     raises closed and removes the screen; closing before the end raises only closed.
//     A close asked for in the very frame the countdown ends still pays nothing.
//     The video is used once: after it closes the state is none until the next load.
//   - show() when not ready: the platform's own notice ("No video right now. ...")
//     for kNoticeSeconds, and no event. Another such show() restarts the notice.
//     show() while the video is already on show does nothing.
//   - Nothing here needs the game: with no engine running, load() and show() log an
//     error and do nothing else (load() is still counted).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ads/request.h"
#include "engine/object.h"

namespace ads {

enum class Event { Loaded, FailedToLoad, Opening, Started, Rewarded, Closed, LeftApplication };
constexpr int kEventCount = 7;
const char* eventName(Event e);  // "loaded", "failedToLoad", ...

class RewardedVideo;

struct EventArgs {
    RewardedVideo* sender = nullptr;
    std::string message;     // failedToLoad: why
    std::string rewardType;  // rewarded
    double amount = 0;       // rewarded
};

enum class VideoState { None, Loading, Ready, Failed, Showing };

class AdVideo;
class AdClock;
class Simulator;

class RewardedVideo {
public:
    using Handler = std::function<void(const EventArgs&)>;

    static constexpr double kLoadSeconds = 0.5;
    static constexpr double kVideoSeconds = 5.0;
    static constexpr double kNoticeSeconds = 2.0;
    static constexpr const char* kRewardType = "reward";
    static constexpr double kRewardAmount = 1;
    // Drawing order of the platform's overlays, above anything a scene uses.
    static constexpr int kVideoLayer = 10000;
    static constexpr int kNoticeLayer = 11000;

    static RewardedVideo& shared();

    void load(const Request& request, const std::string& unitId);
    void show();
    bool ready() const { return state_ == VideoState::Ready; }
    VideoState state() const { return state_; }
    // Load requests since launch (every call to load(), whatever became of it).
    int requestCount() const { return requests_; }
    const Request& lastRequest() const { return lastRequest_; }

    // Subscribers are called in the order they subscribed. off() takes effect at
    // once, also for an event being raised right now. An unknown id is ignored.
    int on(Event e, Handler handler);
    void off(int id);
    size_t subscriberCount(Event e) const;

    // The overlays while they are up (root objects of the engine), else null.
    eng::Object* screen() const { return screen_.get(); }
    eng::Object* notice() const { return notice_.get(); }

private:
    friend class AdVideo;
    friend class AdClock;
    friend class Simulator;

    enum class Finish { None, Close, Watch };
    struct Pending {
        std::string unitId;
        bool held = false;    // waits for the video on show to close
        bool fails = false;
        std::string message;  // why it fails
        uint64_t frame = 0;   // engine frame it started in
        double readyAt = 0;   // engine time it is filled at
    };
    struct Subscriber {
        int id;
        Event event;
        Handler fn;
    };

    RewardedVideo() = default;
    void startRequest(Pending& p);
    void tick();  // once per frame, from the clock component
    void raise(Event e, EventArgs args);
    void queue(Event e) { queued_.push_back(e); }
    void finishShow();
    void showNotice();
    bool ensureClock();
    void reset();

    VideoState state_ = VideoState::None;
    int requests_ = 0;
    Request lastRequest_;
    std::optional<Pending> pending_;
    std::vector<Event> queued_;
    std::vector<Subscriber> subscribers_;
    int nextId_ = 1;
    bool fill_ = true;
    eng::ObjRef clock_, screen_, notice_;
    double shownAt_ = 0, noticeUntil_ = 0;
    bool rewardPaid_ = false;
    Finish finish_ = Finish::None;
};

}  // namespace ads
