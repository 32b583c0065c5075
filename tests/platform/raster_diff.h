// Two rasters of one picture, made in different ways (cut into bands of columns and
// whole; dashes written out and drawn by hand), compared.
//
// Tolerance. A band is the picture with its viewBox moved left by a whole number of
// device columns: the same rows, the same samples. What differs is float rounding of
// coordinates near 0 instead of near the band's offset, far below a pixel, and
// premultiplying back and forth (kRounding). One case goes further: the loader steps
// an edge down in 1/1024 px and rounds that step down, so for an edge whose slope is a
// round number (60 across 64 down) rounding may pick the step below in one and not the
// other, and the edge drifts apart by 5/1024 px per row of its height: a fraction of
// a pixel along one outline. So a picture or frame may have kMaxNoisyPixels pixels off
// by more than rounding, none off by more than kMaxStep (half of full contrast). A
// fault is far past either: a column missing or moved runs the height of the picture,
// a wrong dash is a patch at full contrast.
#pragma once
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

namespace rasterdiff {

constexpr int kRounding = 2;
constexpr int kMaxStep = 128;
constexpr long kMaxNoisyPixels = 200;

struct Diff {
    long noisy = 0;  // pixels off by more than rounding
    long bad = 0;    // pixels off by more than kMaxStep
    int worst = 0, x = -1, y = -1;  // the largest channel step, and where
    bool ok() const { return bad == 0 && noisy <= kMaxNoisyPixels; }
};

inline std::ostream& operator<<(std::ostream& os, const Diff& d) {
    return os << d.bad << " pixels off by more than " << kMaxStep << ", " << d.noisy
              << " by more than " << kRounding << "; worst " << d.worst << " at (" << d.x << ", " << d.y << ")";
}

// Both ARGB8888 (alpha high), compared premultiplied: the colour of a pixel that is
// next to transparent says nothing.
inline Diff compare(const SDL_Surface* a, const SDL_Surface* b) {
    Diff d;
    for (int y = 0; y < a->h; ++y) {
        auto* pa = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(a->pixels) + std::size_t(y) * a->pitch);
        auto* pb = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(b->pixels) + std::size_t(y) * b->pitch);
        for (int x = 0; x < a->w; ++x) {
            if (pa[x] == pb[x]) continue;
            int aa = int(pa[x] >> 24), ab = int(pb[x] >> 24), step = std::abs(aa - ab);
            for (int sh = 0; sh < 24; sh += 8)
                step = std::max(step, std::abs(int((pa[x] >> sh) & 255) * aa - int((pb[x] >> sh) & 255) * ab) / 255);
            if (step > kRounding) ++d.noisy;
            if (step > kMaxStep) ++d.bad;
            if (step > d.worst) {
                d.worst = step;
                d.x = x;
                d.y = y;
            }
        }
    }
    return d;
}

}  // namespace rasterdiff
