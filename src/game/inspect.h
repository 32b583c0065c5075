// What the play driver reads of the play screen, beyond Global and the sound player.
#pragma once
#include <string>
#include <vector>

#include "engine/object.h"

namespace game {

struct PlayView {
    std::string view;                       // template name of the stage view shown, "" when none
    int selected = -1;                      // the inventory bar's selection, -1 outside play
    std::vector<eng::Object*> visibleRoots; // subtrees whose visible objects the driver lists
    int hint = 0;                           // hint panel on view in the hint screen, else 0
};

PlayView inspectPlay();

}  // namespace game
