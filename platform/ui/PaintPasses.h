#pragma once
// The rectangles that a paint of a region goes over, one pass each. Thin strips far apart
// (a moving outline, the edges a rectangle gained or lost) painted in one pass over their
// bounding rectangle would copy every pixel between them, while each pass has a cost of its
// own: so rectangles whose joint bounding rectangle wastes little are painted together.

#include <QRect>
#include <QRegion>

#include <vector>

// Together the passes cover the region and lie within its bounding rectangle; they may
// overlap, as a pass paints every pixel it covers afresh.
std::vector<QRect> PaintPasses(const QRegion& region);
