#pragma once
// The outputs as the compositor describes them over the core protocol, apart from what Qt makes of them.
// Qt lays its screens out by the logical sizes the compositor announces; a compositor that lays its
// monitors out in their own pixels announces those pixels as the logical size, while a window on a
// monitor at scale 2 still spans two of them a point. Only the output's mode and scale tell the two
// layouts apart.

#include <QPoint>
#include <QSize>

#include <vector>

namespace kp::WaylandOutputs {

struct Output {
    // Its top-left corner in the compositor's layout.
    QPoint position;
    // The current mode as the monitor is turned: a quarter turn swaps its sides.
    QSize pixels;
    int scale = 1;
};

// Read over a connection of its own; empty where there is no compositor to ask.
std::vector<Output> read();

// The compositor's layout units a point spans on a screen that Qt lays out `layoutSize` large, shown on
// `output`: 1 where the layout is in points, the output's scale where it is in the monitor's pixels.
double layoutUnitsPerPoint(QSize layoutSize, const Output& output);

} // namespace kp::WaylandOutputs
