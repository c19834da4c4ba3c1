// Where the window opens and what of its size is kept, without any toolkit.
//
//  1. A kept size larger than the screen the window opens on (a smaller
//     monitor, 2x scaling) is fitted to the screen's available area, less
//     the frame the window manager adds, so that every button is on screen.
//     The window is never made smaller than its minimum unless the screen
//     itself is smaller; then the minimum gives way.
//  2. A window that had to be fitted (or moved) is centred in the area.
//  3. Quitting while maximised keeps the normal size and the maximised
//     state, never the maximised size as the normal one.
#pragma once

namespace ledgrix {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// The window's client rectangle on opening (point 1 and 2). kept is the
// size kept from the last time (width or height 0 when none: the minimum);
// frame is what the window manager adds around the client area (its
// borders and title bar).
ScreenRect fitWindow(WindowSize kept, WindowSize minimum, ScreenRect available, WindowSize frame);

// What is kept when the window closes (point 3): the normal size, and
// whether it was maximised.
struct KeptPlacement {
    WindowSize size;
    bool maximized = false;
    bool operator==(const KeptPlacement&) const = default;
};
KeptPlacement placementToKeep(WindowSize current, WindowSize normal, bool maximized);

}  // namespace ledgrix
