// SaveNotice: while the game's saves have been failing for a few seconds (the file
// locked by another program, read-only, a full disk), a small panel under the top bar
// says progress can't be saved right now. It takes no taps and goes once a save lands.
#include "engine/engine.h"
#include "engine/registry.h"

class SaveNotice : public eng::Component {
public:
    eng::ObjRef panel;
    float afterSeconds = 3.f;

    void onFirstFrame() override { eng::hide(panel); }
    void onFrame() override {
        auto& e = eng::engine();
        bool on = e.store().failingFor(e.time()) > afterSeconds;
        eng::Object* p = panel.get();
        if (!p || p->active() == on) return;
        p->setActive(on);
        e.markDirty();
    }
};

ENG_REGISTER(SaveNotice, c) {
    c.field("panel", &SaveNotice::panel);
    c.field("afterSeconds", &SaveNotice::afterSeconds);
}
