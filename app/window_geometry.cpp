#include "app/window_geometry.h"

#include <algorithm>

namespace ledgrix {

ScreenRect fitWindow(WindowSize kept, WindowSize minimum, ScreenRect available, WindowSize frame) {
    const int roomWidth = std::max(1, available.width - frame.width);
    const int roomHeight = std::max(1, available.height - frame.height);
    const int wantedWidth = kept.width > 0 ? std::max(kept.width, minimum.width) : minimum.width;
    const int wantedHeight = kept.height > 0 ? std::max(kept.height, minimum.height) : minimum.height;
    ScreenRect rect;
    rect.width = std::min(wantedWidth, roomWidth);
    rect.height = std::min(wantedHeight, roomHeight);
    // Centred with its frame: the borders split left and right, the title
    // bar above.
    const int side = frame.width / 2;
    const int top = frame.height - side;
    rect.x = available.x + (available.width - rect.width - frame.width) / 2 + side;
    rect.y = available.y + (available.height - rect.height - frame.height) / 2 + top;
    return rect;
}

KeptPlacement placementToKeep(WindowSize current, WindowSize normal, bool maximized) {
    if (!maximized) return {current, false};
    // The normal size the window had before it was maximised, when known.
    return {normal.width > 0 && normal.height > 0 ? normal : current, true};
}

}  // namespace ledgrix
