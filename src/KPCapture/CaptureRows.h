#pragma once

#include "KPImaging/PixelView.h"

#include <functional>

namespace kp {

// Handed bands of a shot's rows, top to bottom, as the screen reader finishes them (`firstRow` is the band's
// first row in the shot), while the next ones are still being read: a consumer that passes over every pixel
// of each shot does it while the rows are still in the cache. The rows are final (premultiplied RGBA, as the
// shot's image holds them). A service may not call it at all, or not for every row (another back end, a
// fallback transport, a pointer drawn in afterwards), so a consumer counts the rows it saw.
using CaptureRowsObserver = std::function<void(const PixelView& rows, int firstRow)>;

} // namespace kp
