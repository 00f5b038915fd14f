/*
 * Works in whole percent, where 0 stands for "automatic" and is resolved only by
 * effective_ui_scale. Text from a setting goes through parse_ui_scale, steps up or down come from
 * the sorted scale_steps, and automatic choice takes the larger of a height-based and a
 * display-factor-based scale. The dock functions turn fixed panel sizes into shares of the window.
 * Nothing here keeps state, so the functions can be called in any order.
 */
#include <vlm/app/ui_scale.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vlm::app {

namespace {

constexpr std::array<int, 7> scale_steps = {75, 100, 125, 150, 175, 200, 250};
constexpr double reference_height = 864.0;
constexpr float base_left = 330.0F;
constexpr float base_right = 500.0F;
constexpr float base_bottom = 230.0F;
constexpr float side_panels_share = 0.6F;

} // namespace

// Zero passes through untouched, since it is the automatic setting and not a size below the
// minimum.
int clamp_ui_scale(int scale) {
    if (scale == 0) return 0;
    if (scale < ui_scale_min) return ui_scale_min;
    return scale > ui_scale_max ? ui_scale_max : scale;
}

std::optional<int> parse_ui_scale(std::string_view text) {
    if (text == "auto") return 0;
    if (text.ends_with('%')) text.remove_suffix(1);
    const std::size_t digits_from = text.starts_with('-') ? 1 : 0;
    if (text.size() == digits_from) return std::nullopt;
    for (std::size_t i = digits_from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits too large for 32 bits end here through the error. "0" is refused as well, so "auto"
    // is the one text that gives 0.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return clamp_ui_scale(value);
}

// The strict comparisons let a value between the steps move to its neighbour: 110 goes up to 125
// and down to 100. Past either end of the list the current value stays.
int ui_scale_steps(int current, int direction) {
    if (direction > 0) {
        for (const int step : scale_steps)
            if (step > current) return step;
        return current;
    }
    if (direction < 0) {
        for (auto step = scale_steps.rbegin(); step != scale_steps.rend(); ++step)
            if (*step < current) return *step;
    }
    return current;
}

int ui_scale_for_height(int height) {
    if (height < 1) return 0;
    // A height of 1440 wants 166.7, which is nearer to 175 than to 150. On a tie the strict
    // comparison below keeps the smaller step.
    const double wanted = height * 100.0 / reference_height;
    int best = scale_steps.front();
    for (const int step : scale_steps)
        if (std::abs(step - wanted) < std::abs(best - wanted)) best = step;
    return best;
}

int ui_scale_for_display_scale(float factor) {
    // Written as a negation so that NaN is caught too.
    if (!(factor > 0.0F) || std::isinf(factor)) return 100;
    // Rounds to a multiple of 5: 1.33 gives 26.6, then 27, then 135.
    const double percent = std::round(static_cast<double>(factor) * 20.0) * 5.0;
    if (percent < ui_scale_min) return ui_scale_min;
    return percent > ui_scale_max ? ui_scale_max : static_cast<int>(percent);
}

int auto_ui_scale(float factor, int height) {
    const int by_height = ui_scale_for_height(height);
    const int by_factor = ui_scale_for_display_scale(factor);
    return by_height > by_factor ? by_height : by_factor;
}

int effective_ui_scale(int setting, float factor, int height) {
    return setting != 0 ? clamp_ui_scale(setting) : auto_ui_scale(factor, height);
}

DockProportions dock_proportions(float width, float height, float left, float right, float bottom) {
    if (!(width > 1.0F) || !(height > 1.0F)) return {0.16F, 0.24F, 0.22F};
    float l = left / width;
    float r = right / width;
    if (l + r > side_panels_share) {
        // Both side panels shrink by one factor and keep their ratio: 0.33 and 0.5 become about
        // 0.239 and 0.361.
        const float shrink = side_panels_share / (l + r);
        l *= shrink;
        r *= shrink;
    }
    const float b = bottom / height;
    // The right share is measured against what remains after the left panel is split off: 0.361 /
    // 0.761 is about 0.47.
    return {l, r / (1.0F - l), b < 0.5F ? b : 0.5F};
}

DockProportions dock_proportions_for_scale(float width, float height, int setting) {
    // The automatic setting counts as 100 here; no display factor or height is asked for.
    const float scale = static_cast<float>(setting == 0 ? 100 : clamp_ui_scale(setting)) / 100.0F;
    return dock_proportions(width, height, base_left * scale, base_right * scale, base_bottom * scale);
}

bool dock_needs_relayout(float width, float height, float last_width, float last_height) {
    return std::abs(width - last_width) >= 2.0F || std::abs(height - last_height) >= 2.0F;
}

} // namespace vlm::app
