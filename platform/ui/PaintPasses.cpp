#include "platform/ui/PaintPasses.h"

#include <cstdint>

namespace {

// About what a pass costs beyond its pixels, counted in pixels copied.
constexpr std::int64_t PassCostInPixels = 4096;

std::int64_t Area(const QRect& r) {
    return std::int64_t(r.width()) * r.height();
}

// Whether one pass over both costs less than a pass each.
bool WorthJoining(const QRect& a, const QRect& b) {
    return Area(a.united(b)) - Area(a) - Area(b) <= PassCostInPixels;
}

// Joins each rectangle to the first pass it is worth joining; true when any was joined.
bool JoinInto(std::vector<QRect>& passes, const std::vector<QRect>& rects) {
    bool joined = false;
    for (const QRect& r : rects) {
        auto pass = passes.begin();
        while (pass != passes.end() && !WorthJoining(*pass, r))
            ++pass;
        if (pass == passes.end()) {
            passes.push_back(r);
        } else {
            *pass = pass->united(r);
            joined = true;
        }
    }
    return joined;
}

} // namespace

std::vector<QRect> PaintPasses(const QRegion& region) {
    std::vector<QRect> passes;
    JoinInto(passes, std::vector<QRect>(region.begin(), region.end()));
    // A pass that grew may now be worth joining to another.
    for (bool joined = true; joined && passes.size() > 1;) {
        const std::vector<QRect> grown = std::move(passes);
        passes.clear();
        joined = JoinInto(passes, grown);
    }
    return passes;
}
