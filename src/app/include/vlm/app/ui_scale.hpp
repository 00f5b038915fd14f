#pragma once
#include <optional>
#include <string_view>

namespace vlm::app {

/// The map editor's interface scale in percent: 0 is automatic, every other value lies in 75..250.
inline constexpr int ui_scale_min = 75;
inline constexpr int ui_scale_max = 250;

/// 0 stays 0; the rest is held within 75..250.
int clamp_ui_scale(int scale);
/// "auto" gives 0; "150" or "150%" give 150 (clamped); anything else, 0 and negatives give nothing.
std::optional<int> parse_ui_scale(std::string_view text);
/// The next step of 75, 100, 125, 150, 175, 200, 250 up (direction > 0) or down (< 0).
int ui_scale_steps(int current, int direction);
/// The step nearest to height / 864 (a tie keeps the smaller one); 0 below a height of 1.
int ui_scale_for_height(int height);
/// The content scale in steps of 5 %, within 75..250; 100 for a factor that is no positive number.
int ui_scale_for_display_scale(float factor);
int auto_ui_scale(float factor, int height);
int effective_ui_scale(int setting, float factor, int height);

/// The docked panels' shares: the left panel of the width, the right one of what remains, the bottom
/// one of the height.
struct DockProportions {
    float left = 0;
    float right = 0;
    float bottom = 0;
};
DockProportions dock_proportions(float width, float height, float left, float right, float bottom);
/// dock_proportions for the panels' base sizes 330, 500 and 230 at the scale setting.
DockProportions dock_proportions_for_scale(float width, float height, int setting);
/// A size change of two points or more in either direction rebuilds the layout.
bool dock_needs_relayout(float width, float height, float last_width, float last_height);

} // namespace vlm::app
