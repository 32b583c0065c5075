#pragma once
// The host of a headless run: input goes to the headless platform's queue, and what
// was heard comes from its recorder. Shared by the driver's own run and the tests
// that drive the whole game.
#include <utility>

#include "driver/driver.h"
#include "engine/engine.h"
#include "platform/headless/headless_platform.h"

namespace driver {

class HeadlessHost : public Host {
public:
    explicit HeadlessHost(plat::HeadlessPlatform& platform) : platform_(platform) {}
    void queueEvent(const eng::InputEvent& e) override { platform_.queueEvent(e); }
    void setNetwork(eng::NetworkStatus status) override { platform_.setNetwork(status); }
    eng::AudioRecord takeAudio() override { return platform_.headlessAudio().take(); }
    void runFrame(eng::Engine& engine) override { engine.frame(); }

private:
    plat::HeadlessPlatform& platform_;
};

}  // namespace driver
