// Dashed strokes, cut into plain ones before the SVG loader sees them.
//
// The loader strokes the last dash of a dashed path without working out its joins
// first, so that dash is drawn from whatever the loader's point buffer held before:
// nothing, or wild slivers from an earlier shape or an earlier picture (it differs
// from one rasterising to the next). So every shape with a dashed stroke is written
// here as two elements in its place: the shape itself with its stroke off (its fill),
// then a <path> whose subpaths are the dashes, stroked without a dash pattern. The
// dashes are measured along the outline in user units and restart with each subpath;
// a dash that goes round a corner keeps its join; zero-length dashes are dropped.
#pragma once
#include <vector>

namespace plat {

// The document with every dashed stroke written out as dashes. False, with *out
// untouched, when it has none to rewrite. A dashed shape whose geometry cannot be
// read (a unit other than px, a percentage), or whose pattern would cut it into more
// than 100000 pieces, is stroked solid instead.
bool expandDashes(const std::vector<unsigned char>& svg, std::vector<unsigned char>* out);

}  // namespace plat
