// Pixel buffers for pictures, kept for reuse once freed.
//
// A picture's buffer is megabytes, and a fresh one costs a page fault per 4 KB the
// first time it is written, and a TLB shootdown on every thread when it is unmapped:
// more than decoding a stored picture into it. Buffers given back wait here, up to a
// byte cap, for the next picture of the same size (a stage's backgrounds all share
// one). Any thread may take and give back.
#pragma once
#include <SDL.h>

#include <cstddef>

namespace plat {

// An ARGB8888 surface with rows of exactly w * 4 bytes, its pixels from the pool
// (not cleared: the caller writes every one). Null when out of memory.
SDL_Surface* pooledSurface(int w, int h);
// Frees any surface; the pixels of one from pooledSurface() go back to the pool.
void freeSurface(SDL_Surface* s);
// What the pool holds now, for the memory figures.
std::size_t pooledBytes();
// The most the pool keeps.
constexpr std::size_t kPixelPoolCap = std::size_t(8) << 20;

}  // namespace plat
