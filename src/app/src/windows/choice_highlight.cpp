/*
 * Finds the buttons among a window's layout records and repaints one of them in the chosen
 * colours. is_button_record defines what counts as a button, and both the rectangle lookup and the
 * highlight count with it from zero, so the same n means the same button in each. Separately, the
 * watch reports when the pointer enters or leaves an area that shows a press by swapping.
 */
#include <vlm/app/choice_highlight.hpp>

#include <string_view>
#include <vector>

namespace vlm::app {

bool is_button_record(const formats::FmtRecord& record) {
    constexpr std::string_view button_codes = "ABCIbc";
    return button_codes.find(record.code) != std::string_view::npos && record.numbers.size() >= 4 &&
           record.numbers[2] > 0;
}

std::optional<render::Rect> button_record_rect(std::span<const formats::FmtRecord> records, std::uint64_t n) {
    std::uint64_t seen = 0;
    // The count goes up only for button records, because && skips seen++ for the others.
    for (const auto& r : records)
        if (is_button_record(r) && seen++ == n)
            return render::Rect{r.numbers[0], r.numbers[1], r.numbers[2], r.numbers[3]};
    return std::nullopt;
}

void choice_highlight(ui::Canvas& canvas, const ui::FmtFonts& fonts, std::span<const formats::FmtRecord> records,
                      render::Point origin, std::uint64_t n) {
    if (fonts.large16 == nullptr) return;
    std::uint64_t seen = 0;
    for (const auto& r : records) {
        if (!is_button_record(r)) continue;
        if (seen++ != n) continue;
        const std::int32_t x = origin.x + r.numbers[0];
        const std::int32_t y = origin.y + r.numbers[1];
        const std::int32_t w = r.numbers[2];
        const std::int32_t h = r.numbers[3];
        canvas.fill_rect(x, y, x + w - 1, y + h - 1, chosen_fill);
        if (!r.text.empty()) {
            const bool centred = r.code != 'b' && r.code != 'c';
            const auto length = static_cast<std::int32_t>(r.text.size());
            // Centres the text at 8 pixels a character: four characters in an 80 wide button give
            // (80 - 32 - 1) / 2 - 1 = 22, so drawing starts at x + 23. Records b and c start at x
            // + 1.
            const std::int32_t g = centred ? (w - 8 * length - 1) / 2 - 1 : 0;
            canvas.draw_text8(*fonts.large16, r.text, x + 1 + g, y + (h - 13) / 2 + 1, chosen_text, false);
        }
        // Labels that stand inside the button take the chosen text colour too.
        for (const auto& label : records) {
            if ((label.code != '3' && label.code != '4') || label.numbers.size() < 2) continue;
            const std::int32_t px = origin.x + label.numbers[0];
            const std::int32_t py = origin.y + label.numbers[1];
            // Just the label's starting point is tested, and the right and bottom edges count as
            // outside.
            if (px < x || px >= x + w || py < y || py >= y + h) continue;
            const formats::BitmapFont* font =
                label.code == '3' && fonts.small16 != nullptr ? fonts.small16 : fonts.large16;
            canvas.draw_text8(*font, label.text, px, py, chosen_text, true);
        }
        return;
    }
}

bool PressedAreaWatch::moved(const std::vector<std::vector<ui::HitEntry>>& lists, render::Point origin,
                             render::Point pointer) {
    std::vector<const std::vector<ui::HitEntry>*> refs;
    refs.reserve(lists.size());
    for (const auto& hits : lists)
        refs.push_back(&hits);
    const ui::Hit hit = ui::find_hit(refs, pointer, origin);
    std::optional<render::Rect> area;
    // Any other hit leaves area empty, so moving off a swap area counts as a change too, while
    // moving within one does not.
    if (hit.found && ui::press_style(hit.flags) == ui::PressStyle::swap) area = hit.rect();
    if (area == last_) return false;
    last_ = area;
    return true;
}

} // namespace vlm::app
