#pragma once

namespace vlm::app {

/// Confines the mouse to the program's window, or lets it go, without the game knowing the window.
class MouseGrabber {
public:
    virtual ~MouseGrabber() = default;
    /// True when the system did as asked.
    virtual bool grab(bool on) = 0;
};

} // namespace vlm::app
