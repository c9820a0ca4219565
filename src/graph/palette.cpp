// libgd's colour rules for a palette image, without libgd: allocation never
// reuses an entry, and resolving skips the transparent entry, measures the
// distance over red, green, blue and alpha, and keeps the first nearest.
#include "palette.h"

namespace korvel::graph {

namespace {

long squared(long v) { return v * v; }

}  // namespace

int allocate_colour(Palette& p, const Colour& colour) {
    if (p.count == kMaxPaletteEntries) return -1;
    const int index = p.count++;
    p.colours[index] = colour;
    p.alpha[index] = kOpaque;
    return index;
}

int resolve_colour(Palette& p, const Colour& colour) {
    long nearest_distance = 4L * 255 * 255;  // more than any two colours differ by
    int nearest = -1;
    for (int i = 0; i < p.count; ++i) {
        if (i == p.transparent) continue;
        const Colour& c = p.colours[i];
        const long distance = squared(c[0] - colour[0]) + squared(c[1] - colour[1]) +
                              squared(c[2] - colour[2]) + squared(p.alpha[i] - kOpaque);
        if (distance == 0) return i;
        if (distance < nearest_distance) {
            nearest_distance = distance;
            nearest = i;
        }
    }
    const int added = allocate_colour(p, colour);
    return added >= 0 ? added : nearest;
}

void set_transparent(Palette& p, int index) {
    if (index < -1 || index >= kMaxPaletteEntries) return;
    // libgd's -1 leaves the old entry as clear as it was.
    if (index >= 0) {
        if (p.transparent >= 0) p.alpha[static_cast<std::size_t>(p.transparent)] = kOpaque;
        p.alpha[static_cast<std::size_t>(index)] = kClear;
    }
    p.transparent = index;
}

}  // namespace korvel::graph
