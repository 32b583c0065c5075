// The game's sound effects and music, rendered as mono samples at synth::kRate.
#pragma once

#include "dsp.hpp"

namespace synth {

Signal successChime();   // se0: item got, puzzle solved
Signal softClick();      // se1: buttons, lids, doors
Signal waterArrival();   // se2: arriving at the pond
Signal drawerSlide();    // se3: the cupboard drawer

// bgm0: one seamless loop; the whole signal is the loop, end joining start.
Signal gardenTheme();

}  // namespace synth
