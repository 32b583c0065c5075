// The long-lived objects (game state, sound player, ad manager): the first one
// created becomes the instance and survives scene loads; a later copy, made by loading
// a scene that carries it again, removes itself and takes no part.
#pragma once
#include "engine/engine.h"

template <class T>
bool becomeSingleton(T*& instance, T* self) {
    if (instance && instance != self) {
        self->object()->destroy();
        return false;
    }
    instance = self;
    eng::engine().keepAlive(self->object());
    return true;
}
