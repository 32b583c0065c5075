#include "game/stages/stage_kit.h"

#include "engine/ui.h"

void setLook(const eng::ObjRef& o, const eng::Picture& look) {
    if (look.empty()) return;
    if (eng::Object* obj = o.get())
        if (auto* img = obj->getComponent<eng::Image>()) img->setPicture(look);
}

void StageController::getItem(int n, const eng::ObjRef& pickup, std::initializer_list<eng::ObjRef> companions) {
    if (item) item->OnGet(n);
    eng::remove(pickup);
    for (auto& c : companions) eng::remove(c);
}

void LidPair::restoreClosed() const {
    if (closed) eng::show(*closed);
    eng::hide(*open);
    *isClosed = true;
}

void LidPair::openUp() const {
    AudioManager::instance->PlaySE(sound);
    openSilently();
}

void LidPair::openSilently() const {
    if (closed) eng::hide(*closed);
    eng::show(*open);
    *isClosed = false;
}

void LidPair::shut() const {
    AudioManager::instance->PlaySE(sound);
    if (closed) eng::show(*closed);
    eng::hide(*open);
    *isClosed = true;
}

bool backOrShut(const LidPair& lid, Move* move, const std::string& parent) {
    if (*lid.isClosed) {
        if (move) move->OnMove(parent);
        return true;
    }
    lid.shut();
    return false;
}

void closeViewOrShut(const eng::ObjRef& view, const LidPair& lid) {
    if (!*lid.isClosed) lid.shut();
    else eng::hide(view);
}

void RowSelector::restoreFirst() const {
    for (size_t i = 0; i < states.size(); ++i) eng::setShown(*states[i], i == 0);
    *code = codes[0];
}

void RowSelector::advanceFrom(int i) const {
    AudioManager::instance->PlaySE(1);
    size_t next = (size_t(i) + 1) % states.size();
    for (size_t k = 0; k < states.size(); ++k) eng::setShown(*states[k], k == next);
    *code = codes[next];
}
