// The advertising platform layer the game runs on: a simulated mobile ad network
// (rewarded video, bottom banner, request builder) with test controls. The
// controls of its screens are listed in rewarded_video.h.
#pragma once
#include "ads/banner.h"
#include "ads/request.h"
#include "ads/rewarded_video.h"
#include "ads/simulator.h"
