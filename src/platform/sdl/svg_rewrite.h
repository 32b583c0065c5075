// SVG text rewritten before the loader sees it.
//
// Dashed strokes. The loader strokes the last dash of a dashed path without working
// out its joins first, so that dash is drawn from whatever the loader's point buffer
// held before: nothing, or wild slivers from an earlier shape or an earlier picture
// (it differs from one rasterising to the next). So every shape with a dashed stroke
// is written as two elements in its place: the shape itself with its stroke off (its
// fill), then a <path> whose subpaths are the dashes, stroked without a dash pattern.
// The dashes are measured along the outline in user units and restart with each
// subpath; a dash that goes round a corner keeps its join; zero-length dashes are
// dropped.
//
// Bands. A band of columns is rasterised from the whole document, and the loader
// walks every edge of every shape down every row, whether or not it reaches the
// band. Shapes that cannot reach it are left out of the band's document.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace plat {

// The document with every dashed stroke written out as dashes. False, with *out
// untouched, when it has none to rewrite. A dashed shape whose geometry cannot be
// read (a unit other than px, a percentage), or whose pattern would cut it into more
// than 100000 pieces, is stroked solid instead.
bool expandDashes(const std::vector<unsigned char>& svg, std::vector<unsigned char>* out);

// svg[from, end) without the shapes that cannot touch device columns [left, right),
// where a point x of the root's user space lands on column (x - originX) * pxPerUnit.
// Only shapes whose whole extent is known are left out: an element with children, a
// transform or a length it cannot read stays. Its extent is its outline's control
// points, the stroke around them as wide as the loader may draw its joins, and a pixel.
std::string shapesReaching(const std::vector<unsigned char>& svg, std::size_t from, double originX,
                           double pxPerUnit, double left, double right);

}  // namespace plat
