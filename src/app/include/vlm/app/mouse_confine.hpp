#pragma once
#include <vlm/app/mouse_grabber.hpp>

namespace vlm::app {

/// What decides whether the pointer is kept inside the window.
struct ConfineSituation {
    bool setting = false; ///< the player's "mouse_confine" setting
    bool focused = false;
    bool dialog = false;
    bool ctrl_alt = false; ///< Ctrl and Alt held together free the pointer while held
};

/// Keeps the pointer inside the window while the player wants it and the window has the focus;
/// asks the platform only when that changes, and lets go at the end.
class MouseConfine {
public:
    explicit MouseConfine(MouseGrabber& grabber) : grabber_(grabber) {}
    ~MouseConfine();
    MouseConfine(const MouseConfine&) = delete;
    MouseConfine& operator=(const MouseConfine&) = delete;

    void update(const ConfineSituation& situation);
    /// The state the platform last accepted.
    bool applied() const { return applied_; }

private:
    MouseGrabber& grabber_;
    bool wanted_ = false;
    bool applied_ = false;
};

} // namespace vlm::app
