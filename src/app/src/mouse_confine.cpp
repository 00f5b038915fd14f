/*
 * Derives one on/off decision from four flags and calls the grabber only when that decision
 * changes.
 */
#include <vlm/app/mouse_confine.hpp>

#include <vlm/core/log.hpp>

namespace vlm::app {

MouseConfine::~MouseConfine() {
    update({false, true, false, false});
}

void MouseConfine::update(const ConfineSituation& s) {
    const bool wanted = s.setting && s.focused && !s.dialog && !s.ctrl_alt;
    if (wanted == wanted_) return;
    // Stored before the grab is tried, so a refused request is not repeated until the decision
    // flips.
    wanted_ = wanted;
    const char* word = wanted ? "on" : "off";
    if (grabber_.grab(wanted)) {
        applied_ = wanted;
        VLM_LOG("app", debug, "mouse confine {} (setting {}, focused {}, dialog {}, Ctrl+Alt {})", word, s.setting,
                s.focused, s.dialog, s.ctrl_alt);
    } else {
        VLM_LOG("app", warn, "mouse confine {} refused by the platform", word);
    }
}

} // namespace vlm::app
