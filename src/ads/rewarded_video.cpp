// The rewarded video, its screen's components and the test controls.
//
// These live in one file on purpose: the components register themselves from a
// static initialiser, and a static library only links files something refers to.
// Whoever uses the video (or the play driver's Simulator) pulls the registrations in.
#include "ads/rewarded_video.h"

#include <algorithm>
#include <cmath>

#include "ads/banner.h"
#include "ads/screens.h"
#include "ads/simulator.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/ui.h"

namespace ads {

namespace {
// The countdown line of the video screen.
const eng::CodeTextKey kRewardIn("ads.reward_in");
const eng::CodeTextKey kRewardEarned("ads.reward_earned");
}  // namespace

// ---- components ---------------------------------------------------------------------

// Drives the platform from the frame loop: every event is raised from here.
class AdClock : public eng::Component {
public:
    // Acts only for the object the video currently holds as its clock. A second clock object alive
    // in the engine would otherwise tick the video twice per frame.
    void onFrame() override {
        auto& video = RewardedVideo::shared();
        if (video.clock_.get() == object()) video.tick();
    }
};

ENG_REGISTER(AdClock, c) {}

// The video screen's controls and its countdown view.
class AdVideo : public eng::Component {
public:
    // The references are looked up once and kept. setLine() and placeMarker() test theirs for null
    // before use, so a missing node costs only that part of the view.
    void onCreate() override {
        countdown_ = object()->findChild("countdown");
        marker_ = object()->findChild("track/marker");
        earned_ = object()->findChild("earned");
    }

    // Only records the wish; tick() carries it out in the frame loop. The comparison drops a call
    // on a screen that is no longer the one on show.
    void Close() {
        auto& video = RewardedVideo::shared();
        if (video.screen() == object()) video.finish_ = RewardedVideo::Finish::Close;
    }

    void LearnMore() {
        auto& video = RewardedVideo::shared();
        if (video.screen() == object()) video.queue(Event::LeftApplication);
    }

    void showProgress(double elapsed, double total) {
        double left = std::max(0.0, total - elapsed);
        // Rounds up, so the line reads 5 with 4.2 seconds left and 1 until the time is over.
        // Taking off 1e-6 first keeps a rounding residue such as 3.0000001 from showing as 4.
        setLine(eng::engine().text(kRewardIn, {{"n", std::to_string(int(std::ceil(left - 1e-6)))}}));
        placeMarker(total > 0 ? elapsed / total : 1);
    }

    void showEarned() {
        setLine(eng::engine().text(kRewardEarned));
        placeMarker(1);
        eng::show(earned_);
    }

private:
    void setLine(const std::string& text) {
        if (auto* o = countdown_.get())
            if (auto* t = o->getComponent<eng::Text>()) t->setText(text);
    }

    void placeMarker(double f) {
        eng::Object* m = marker_.get();
        if (!m || !m->parent()) return;
        // The marker travels the track's width less its own: on the 600 wide track with a 56 wide
        // marker, halfway is 0.5 * 544 = 272. The clamp holds it on the track when elapsed passes
        // the total.
        float x = float(std::clamp(f, 0.0, 1.0)) * (m->parent()->size.x - m->size.x);
        if (m->position.x == x) return;
        m->position.x = x;
        eng::engine().markDirty();
    }

    eng::ObjRef countdown_, marker_, earned_;
};

ENG_REGISTER(AdVideo, c) {
    c.handler("Close", &AdVideo::Close);
    c.handler("LearnMore", &AdVideo::LearnMore);
}

// ---- the video --------------------------------------------------------------------

const char* eventName(Event e) {
    switch (e) {
        case Event::Loaded: return "loaded";
        case Event::FailedToLoad: return "failedToLoad";
        case Event::Opening: return "opening";
        case Event::Started: return "started";
        case Event::Rewarded: return "rewarded";
        case Event::Closed: return "closed";
        case Event::LeftApplication: return "leftApplication";
    }
    return "unknown";
}

RewardedVideo& RewardedVideo::shared() {
    static RewardedVideo video;
    return video;
}

int RewardedVideo::on(Event e, Handler handler) {
    if (!handler) {
        eng::log().error(std::string("ads: an empty handler for ") + eventName(e) + " was not subscribed");
        // Ids start at 1, so 0 can stand for a refused subscription, and passing it to off()
        // matches nobody.
        return 0;
    }
    int id = nextId_++;
    subscribers_.push_back({id, e, std::move(handler)});
    return id;
}

void RewardedVideo::off(int id) {
    subscribers_.erase(std::remove_if(subscribers_.begin(), subscribers_.end(), [id](auto& s) { return s.id == id; }),
                       subscribers_.end());
}

size_t RewardedVideo::subscriberCount(Event e) const {
    return size_t(std::count_if(subscribers_.begin(), subscribers_.end(), [e](auto& s) { return s.event == e; }));
}

void RewardedVideo::raise(Event e, EventArgs args) {
    args.sender = this;
    // Works from a snapshot of ids because handlers may call on() or off() and change subscribers_
    // during the loop. A handler added meanwhile first hears the next event of its kind.
    std::vector<int> ids;
    for (auto& s : subscribers_)
        if (s.event == e) ids.push_back(s.id);
    for (int id : ids) {
        auto it = std::find_if(subscribers_.begin(), subscribers_.end(), [id](auto& s) { return s.id == id; });
        if (it == subscribers_.end()) continue;  // unsubscribed by an earlier handler
        Handler fn = it->fn;  // a handler may unsubscribe itself while it runs
        fn(args);
    }
}

void RewardedVideo::load(const Request& request, const std::string& unitId) {
    ++requests_;
    lastRequest_ = request;
    if (!eng::Engine::current()) {
        eng::log().error("ads: a video load needs a running engine; ignored");
        return;
    }
    // The clock first: it also closes a show whose screen has gone, which releases
    // a held load.
    if (!ensureClock()) return;
    Pending p;
    p.unitId = unitId;
    // A held request stores only the unit id; the id, network and fill are checked when
    // finishShow() starts it. state_ has to stay Showing here, or tick() would stop driving the
    // video on screen.
    if (state_ == VideoState::Showing) {
        p.held = true;
        pending_ = std::move(p);
        return;
    }
    startRequest(p);
    pending_ = std::move(p);
    state_ = VideoState::Loading;
}

// Settles success or failure at once but only stores the result; tick() delivers it in a later
// frame. The checks run in order, so a malformed id reports the id even when the network is down
// too. fill_ is read here, so switching it later does not alter a request already started.
void RewardedVideo::startRequest(Pending& p) {
    eng::Engine& e = eng::engine();
    p.held = false;
    p.frame = e.frameCount();
    p.readyAt = e.time() + kLoadSeconds;
    std::string why;
    if (!isValidUnitId(p.unitId, &why)) {
        p.fails = true;
        p.message = why;
        detail::reportBadUnitId(p.unitId, why);
    } else if (e.platform().networkStatus() == eng::NetworkStatus::NotReachable) {
        p.fails = true;
        p.message = "network not reachable";
    } else if (!fill_) {
        p.fails = true;
        p.message = "no fill: no ad is available for this request";
    } else {
        p.fails = false;
    }
}

void RewardedVideo::show() {
    if (!eng::Engine::current()) {
        eng::log().error("ads: a video show needs a running engine; ignored");
        return;
    }
    if (!ensureClock()) return;
    if (state_ == VideoState::Showing) return;
    if (state_ != VideoState::Ready) {
        showNotice();
        return;
    }
    eng::remove(notice_);
    notice_ = {};
    // A screen that cannot be built is logged; the next pass then closes the video.
    screen_ = detail::buildOverlay(detail::Layout::Video, kVideoLayer);
    shownAt_ = eng::engine().time();
    rewardPaid_ = false;
    finish_ = Finish::None;
    state_ = VideoState::Showing;
    // Queued, not raised, so that handlers run from tick(). That pass empties the queue before it
    // looks at the screen, so opening and started still precede closed when the screen could not
    // be built.
    queue(Event::Opening);
    queue(Event::Started);
}

void RewardedVideo::showNotice() {
    // A notice that is still up is reused and only its deadline moves, so repeated calls do not
    // stack overlays.
    if (!notice_ || notice_->destroyedInHierarchy()) {
        eng::Object* n = detail::buildOverlay(detail::Layout::Notice, kNoticeLayer);
        if (!n) return;
        notice_ = n;
    }
    noticeUntil_ = eng::engine().time() + kNoticeSeconds;
}

// The clock is what calls tick(). Without a live one nothing would finish loading, count down or
// close, which is why load() and show() both give up when it cannot be built.
bool RewardedVideo::ensureClock() {
    if (clock_ && !clock_->destroyedInHierarchy()) return true;
    clock_ = detail::buildOverlay(detail::Layout::Clock);
    return bool(clock_);
}

// Everything is settled before closed is raised. Raising it earlier would let the assignments here
// overwrite whatever a handler had just started with load() or show().
void RewardedVideo::finishShow() {
    eng::remove(screen_);
    screen_ = {};
    finish_ = Finish::None;
    rewardPaid_ = false;
    state_ = VideoState::None;
    // A load asked for during the show starts now, so the closed handler already
    // sees it loading (and may replace it).
    if (pending_ && pending_->held) {
        startRequest(*pending_);
        state_ = VideoState::Loading;
    }
    raise(Event::Closed, {});
}

void RewardedVideo::tick() {
    eng::Engine& e = eng::engine();
    constexpr double kSlack = 1e-6;  // frame times are float sums

    std::vector<Event> queued;
    // Swapped out first, so an event queued by a handler waits for the next pass and the vector
    // being walked does not change.
    queued.swap(queued_);
    for (Event ev : queued) raise(ev, {});

    if (state_ == VideoState::Showing) {
        eng::Object* s = screen_.get();
        if (!s || s->destroyedInHierarchy()) {
            finishShow();  // taken down from outside: closed all the same
        } else {
            double elapsed = e.time() - shownAt_;
            auto* view = s->getComponent<AdVideo>();
            // Close beats the countdown, and Watch pays whatever the elapsed time. rewardPaid_ is
            // set before the handlers run and keeps later passes from paying again.
            if (!rewardPaid_ && finish_ != Finish::Close &&
                (finish_ == Finish::Watch || elapsed + kSlack >= kVideoSeconds)) {
                rewardPaid_ = true;
                if (view) view->showEarned();
                EventArgs args;
                args.rewardType = kRewardType;
                args.amount = kRewardAmount;
                raise(Event::Rewarded, args);
            }
            // Handlers of rewarded may have changed anything; look again.
            if (state_ == VideoState::Showing && screen_.get() == s) {
                // Watch pays and closes in the same pass, so closed directly follows rewarded.
                // When the countdown simply runs out, finish_ is still None and the screen stays
                // up until a close is asked for.
                if (finish_ != Finish::None) finishShow();
                else if (!rewardPaid_ && view) view->showProgress(elapsed, kVideoSeconds);
            }
        }
    }

    // The strict comparison keeps a request from completing in the frame it began: one made by a
    // closed handler in frame 100 is first considered in frame 101.
    if (pending_ && !pending_->held && e.frameCount() > pending_->frame) {
        if (pending_->fails) {
            EventArgs args;
            args.message = pending_->message;
            // The request is cleared and the state set before raising, because a handler may call
            // load() straight away; clearing afterwards would throw that new request away. The
            // message is copied out first since reset() destroys it.
            pending_.reset();
            state_ = VideoState::Failed;
            raise(Event::FailedToLoad, args);
        } else if (e.time() + kSlack >= pending_->readyAt) {
            pending_.reset();
            state_ = VideoState::Ready;
            raise(Event::Loaded, {});
        }
    }

    if (notice_ && e.time() + kSlack >= noticeUntil_) {
        eng::remove(notice_);
        notice_ = {};
    }
}

// clock_ and nextId_ are left as they are. ensureClock() checks the clock before relying on it,
// and because ids keep rising, an old id given to off() cannot remove a newer subscriber.
void RewardedVideo::reset() {
    eng::remove(screen_);
    eng::remove(notice_);
    screen_ = {};
    notice_ = {};
    state_ = VideoState::None;
    requests_ = 0;
    lastRequest_ = {};
    pending_.reset();
    queued_.clear();
    subscribers_.clear();
    fill_ = true;
    rewardPaid_ = false;
    finish_ = Finish::None;
    detail::forgetReportedUnitIds();
}

// ---- test controls ----------------------------------------------------------------

void Simulator::setFill(bool on) { RewardedVideo::shared().fill_ = on; }

bool Simulator::fill() { return RewardedVideo::shared().fill_; }

bool Simulator::watchToEnd() {
    auto& video = RewardedVideo::shared();
    if (video.state_ != VideoState::Showing) return false;
    video.finish_ = RewardedVideo::Finish::Watch;
    return true;
}

bool Simulator::closeEarly() {
    auto& video = RewardedVideo::shared();
    if (video.state_ != VideoState::Showing) return false;
    video.finish_ = RewardedVideo::Finish::Close;
    return true;
}

std::string Simulator::videoState() {
    switch (RewardedVideo::shared().state()) {
        case VideoState::None: return "none";
        case VideoState::Loading: return "loading";
        case VideoState::Ready: return "ready";
        // The state stays Failed until another load() is accepted; show() in the meantime only
        // puts up the notice.
        case VideoState::Failed: return "waiting";
        case VideoState::Showing: return "showing";
    }
    return "none";
}

int Simulator::requestCount() { return RewardedVideo::shared().requestCount(); }

bool Simulator::bannerShown() { return Banner::anyShown(); }

void Simulator::reset() { RewardedVideo::shared().reset(); }

}  // namespace ads
