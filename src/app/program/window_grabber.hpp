#pragma once
#include <vlm/app/mouse_grabber.hpp>
#include <vlm/platform/window.hpp>

namespace vlm::app {

/// The mouse confinement through the program window.
class WindowGrabber : public MouseGrabber {
public:
    explicit WindowGrabber(platform::Window& window) : window_(&window) {}
    bool grab(bool on) override { return window_->set_mouse_grab(on); }

private:
    platform::Window* window_;
};

} // namespace vlm::app
