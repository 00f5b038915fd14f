/*
 * Cuts letters out of the system menu's own picture and uses them to write added items into a
 * rebuilt copy of it. MenuLetters pairs the pixel runs of each row with that row's known label,
 * which yields glyphs, a text colour and spacings. menu_rows fixes the order of picture rows and
 * added items, and the row lookup, the hit areas and the composed picture all take it from there,
 * so a click lands on the row that is drawn. Callers must pass the same items and hidden bits to
 * each of them.
 */
#include <vlm/ui/system_menu.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include <vlm/core/log.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/ui/canvas.hpp>

namespace vlm::ui {

namespace {

constexpr std::int32_t text_left = 11;
constexpr std::int32_t text_right = 133;
/// Each pixel row's background colour is the one at this column.
constexpr std::int32_t background_column = 10;
/// The band's rows above the baseline, where a full stop has no pixel.
constexpr std::int32_t upper_rows = 8;
constexpr std::int32_t word_break = 4;
/// The picture row copied as the blank background of an added item.
constexpr std::size_t blank_row = 3;
constexpr std::int32_t fallback_rows = 10;
constexpr std::int32_t fallback_cell = 8;
constexpr std::uint16_t close_code = 136;

// clang-format off
constexpr std::string_view labels[] = {
    "NEUES SPIEL", "SPIEL LADEN", "SPIEL SICHERN", "OPTIONEN",
    "SPIELINFO",   "SPIELTAKT",   "PAUSE PROG.",   "BEENDEN",
};
// clang-format on
static_assert(std::size(labels) == menu_row::count);

// One menu row's strip of text pixels. Coordinates are not checked here, so the picture must have
// passed can_compose_system_menu first.
struct Band {
    const formats::IndexedImage& picture;
    std::int32_t top;

    std::uint8_t at(std::int32_t x, std::int32_t row) const {
        return picture.pixels[static_cast<std::size_t>(top + row) * picture.width + static_cast<std::size_t>(x)];
    }
    // A pixel counts as text when it differs from column 10 of its own row, just left of the text
    // area. Comparing row by row lets the background change from top to bottom.
    bool differs(std::int32_t x, std::int32_t row) const { return at(x, row) != at(background_column, row); }
    bool column_has_text(std::int32_t x, std::int32_t rows) const {
        for (std::int32_t row = 0; row < rows; ++row)
            if (differs(x, row)) return true;
        return false;
    }
};

struct Run {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

/// The run of each paired letter, its character, and whether it begins a later word.
struct Pairing {
    std::size_t run = 0;
    char character = 0;
    bool later_word = false;
};

// Repeated, leading and trailing blanks give no empty words.
std::vector<std::string_view> words_of(std::string_view label) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < label.size()) {
        const auto end = std::min(label.find(' ', at), label.size());
        if (end > at) words.push_back(label.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The map is walked in ascending order and only a higher count replaces the best, so the smallest
// value wins a tie. An empty tally gives the fallback.
std::int32_t most_frequent(const std::map<std::int32_t, std::int32_t>& tally, std::int32_t fallback) {
    std::int32_t best = fallback, count = 0;
    for (const auto& [value, n] : tally)
        if (n > count) best = value, count = n;
    return best;
}

} // namespace

std::span<const std::string_view> system_menu_labels() {
    return labels;
}

// Works in two passes over the rows: the first finds the text colour, the second splits each row
// into runs of text columns, pairs them with the label's characters and stores the glyphs. A row
// that cannot be paired is skipped, and its letters may still come from another row.
MenuLetters::MenuLetters(const formats::IndexedImage& picture, std::span<const std::string_view> row_labels) {
    if (!can_compose_system_menu(picture)) {
        VLM_LOG("ui", warn, "menu picture {}x{} is smaller than 144x192: no letters taken", picture.width,
                picture.height);
        return;
    }
    height = menu_text_rows;
    const std::size_t rows = std::min(row_labels.size(), menu_row::count);
    const auto band_of = [&](std::size_t row) { return Band{picture, menu_row_top(row) + 3}; };

    // Tallies the text pixels by palette index; the most frequent becomes text_colour, the lowest
    // index on a tie.
    std::array<std::int64_t, 256> counts{};
    bool counted = false;
    for (std::size_t r = 0; r < rows; ++r) {
        const Band band = band_of(r);
        for (std::int32_t y = 0; y < menu_text_rows; ++y)
            for (std::int32_t x = text_left; x <= text_right; ++x)
                if (band.differs(x, y)) ++counts[band.at(x, y)], counted = true;
    }
    if (!counted) {
        VLM_LOG("ui", debug, "menu picture has no text pixels: no letters taken");
        return;
    }
    text_colour = static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());

    std::map<std::int32_t, std::int32_t> gaps, spaces;
    for (std::size_t r = 0; r < rows; ++r) {
        const Band band = band_of(r);
        const std::string_view label = row_labels[r];
        // A run is a stretch of neighbouring columns that hold text. A blank column ends it, so
        // letters that touch come out as a single run and the count falls short of the label.
        std::vector<Run> runs;
        for (std::int32_t x = text_left; x <= text_right; ++x) {
            if (!band.column_has_text(x, menu_text_rows)) continue;
            if (!runs.empty() && runs.back().last == x - 1)
                runs.back().last = x;
            else
                runs.push_back({x, x});
        }
        const auto k =
            static_cast<std::size_t>(std::count_if(label.begin(), label.end(), [](char c) { return c != ' '; }));
        // Exactly one run too few and a closing full stop suggests that the stop touches the last
        // letter. The stop has no pixel in the upper rows, so the split goes after the rightmost
        // column that has one: a run 50..57 with such a pixel last in column 55 becomes 50..55 and
        // 56..57.
        if (!runs.empty() && runs.size() + 1 == k && label.ends_with('.')) {
            const Run last = runs.back();
            for (std::int32_t c = last.last; c >= last.first; --c) {
                if (!band.column_has_text(c, upper_rows)) continue;
                if (c > last.first && c < last.last) {
                    runs.back().last = c;
                    runs.push_back({c + 1, last.last});
                }
                break;
            }
        }
        std::vector<Pairing> pairs;
        // With as many runs as characters the pairing is one to one; the blanks in the label only
        // mark which letter starts a later word.
        if (runs.size() == k) {
            bool blank_before = false, first = true;
            std::size_t run = 0;
            for (const char c : label) {
                if (c == ' ') {
                    blank_before = true;
                    continue;
                }
                pairs.push_back({run++, c, blank_before && !first});
                blank_before = false;
                first = false;
            }
        } else {
            // The counts differ, so the row is split into words at blanks of four columns or more
            // and each word is matched alone. If two letters of LADEN touch, SPIEL in the same
            // label still has its five runs and is used, while LADEN is passed over.
            const auto words = words_of(label);
            std::vector<std::vector<std::size_t>> groups;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                if (groups.empty() || runs[i].first - runs[i - 1].last - 1 >= word_break) groups.emplace_back();
                groups.back().push_back(i);
            }
            if (groups.size() != words.size()) {
                VLM_LOG("ui", debug, "menu item {}: {} letter runs for '{}' ({} letters), skipped", r, runs.size(),
                        label, k);
                continue;
            }
            for (std::size_t w = 0; w < words.size(); ++w) {
                if (groups[w].size() != words[w].size()) continue;
                for (std::size_t i = 0; i < words[w].size(); ++i)
                    pairs.push_back({groups[w][i], words[w][i], w > 0 && i == 0});
            }
        }
        for (const Pairing& pair : pairs) {
            const Run& run = runs[pair.run];
            // Spacing is tallied before the check for a known glyph, so repeated letters count
            // here too. The first run of a row has no left neighbour to measure from.
            if (pair.run > 0) {
                const std::int32_t blank = run.first - runs[pair.run - 1].last - 1;
                ++(pair.later_word ? spaces : gaps)[blank];
            }
            // The cast to an unsigned byte keeps characters above 127 from becoming negative
            // indexes. The first sighting of a character supplies its glyph and later ones are
            // ignored.
            Glyph& glyph = glyphs[static_cast<std::uint8_t>(pair.character)];
            if (glyph.width > 0) continue;
            glyph.width = run.last - run.first + 1;
            // Background pixels stay transparent, so a glyph can be drawn on a row with other
            // background colours.
            glyph.pixels.assign(static_cast<std::size_t>(glyph.width * menu_text_rows), transparent);
            for (std::int32_t y = 0; y < menu_text_rows; ++y)
                for (std::int32_t x = run.first; x <= run.last; ++x)
                    if (band.differs(x, y))
                        glyph.pixels[static_cast<std::size_t>(y * glyph.width + x - run.first)] = band.at(x, y);
        }
    }
    gap = most_frequent(gaps, gap);
    // The map is ordered by key, so this is the narrowest word space seen. Without any, the preset
    // value stays.
    if (!spaces.empty()) space = spaces.begin()->first;
    VLM_LOG("ui", debug, "menu letters: {} letters, text index {:#x}, gap {}, space {}", letter_count(), text_colour,
            gap, space);
}

// A character without a glyph takes the width of a fallback cell if there is a fallback font, and
// otherwise 0, which can_write reads as not writable.
std::int32_t MenuLetters::glyph_width(char character) const {
    const Glyph& glyph = glyphs[static_cast<std::uint8_t>(character)];
    if (glyph.width <= 0 && fallback) return fallback_cell;
    return glyph.width;
}

std::size_t MenuLetters::letter_count() const {
    return static_cast<std::size_t>(
        std::count_if(glyphs.begin(), glyphs.end(), [](const Glyph& g) { return g.width > 0; }));
}

// Runs the same lay_out as draw with a callback that does nothing, so the measured width follows
// the drawn one.
std::int32_t MenuLetters::raw_width(std::string_view text, std::int32_t letter_gap, std::int32_t word_space) const {
    return lay_out(text, letter_gap, word_space, [](char, std::int32_t) {});
}

// Text that is too wide at normal spacing is tightened by one step: gap 2 and space 7 become 1 and
// 4. It may still be too wide afterwards, which can_write checks.
std::pair<std::int32_t, std::int32_t> MenuLetters::spacing_for(std::string_view text) const {
    if (raw_width(text, gap, space) > menu_widest_text) return {std::max(gap - 1, 0), std::max(space - 3, 3)};
    return {gap, space};
}

std::int32_t MenuLetters::text_width(std::string_view text) const {
    const auto [g, s] = spacing_for(text);
    return raw_width(text, g, s);
}

// Blanks need no glyph. With no letters cut at all the answer is false even if a fallback font is
// set.
bool MenuLetters::can_write(std::string_view text) const {
    if (text.empty() || letter_count() == 0) return false;
    for (const char c : text)
        if (c != ' ' && glyph_width(c) < 1) return false;
    return text_width(text) <= menu_widest_text;
}

// Takes its spacing from spacing_for just as text_width does, so a caller that centres by
// text_width gets centred text. Characters without a glyph are drawn from the fallback font, one
// pixel lower, or left out if there is none.
void MenuLetters::draw(Canvas& canvas, std::string_view text, std::int32_t x, std::int32_t y) const {
    if (text_listener) text_listener(text);
    const auto [letter_gap, word_space] = spacing_for(text);
    lay_out(text, letter_gap, word_space, [&](char c, std::int32_t offset) {
        const std::int32_t at = x + offset;
        const Glyph& glyph = glyphs[static_cast<std::uint8_t>(c)];
        if (glyph.width > 0) {
            for (std::int32_t row = 0; row < height; ++row)
                for (std::int32_t column = 0; column < glyph.width; ++column) {
                    const std::uint16_t pixel = glyph.pixels[static_cast<std::size_t>(row * glyph.width + column)];
                    if (pixel != transparent) canvas.put_pixel(at + column, y + row, static_cast<std::uint8_t>(pixel));
                }
        } else if (fallback) {
            canvas.draw_glyph8(*fallback, static_cast<std::uint8_t>(c), at, y + 1, text_colour, fallback_rows);
        }
    });
}

bool can_compose_system_menu(const formats::IndexedImage& picture) {
    return picture.width >= static_cast<std::uint32_t>(menu_min_width) &&
           picture.height >= static_cast<std::uint32_t>(menu_min_height) &&
           picture.pixels.size() >= std::size_t{picture.width} * picture.height;
}

// Added items come directly before the row they are anchored to, in the order given, and stay even
// when that row is hidden. Bit i of hidden drops row i. An item whose anchor is not a row code
// does not appear.
std::vector<std::uint16_t> menu_rows(std::span<const MenuItem> items, std::uint8_t hidden) {
    std::vector<std::uint16_t> rows;
    for (std::size_t i = 0; i < menu_row::count; ++i) {
        const auto code = static_cast<std::uint16_t>(menu_row::first + i);
        for (const MenuItem& item : items)
            if (item.anchor == code) rows.push_back(item.id);
        if ((hidden & (1u << i)) == 0) rows.push_back(code);
    }
    return rows;
}

// Returns the position on screen, or -1 for a code that is hidden or not in the menu.
std::int32_t menu_row_of(std::uint16_t code, std::span<const MenuItem> items, std::uint8_t hidden) {
    const auto rows = menu_rows(items, hidden);
    const auto found = std::find(rows.begin(), rows.end(), code);
    return found == rows.end() ? -1 : static_cast<std::int32_t>(found - rows.begin());
}

// Two added items and one hidden row make the menu one row pitch taller. Every item is counted, so
// each needs an anchor that menu_rows will find.
std::int32_t menu_bottom_edge(std::size_t items, std::uint8_t hidden) {
    return menu_min_height + menu_row_pitch * (static_cast<std::int32_t>(items) - std::popcount(hidden));
}

std::vector<HitEntry> menu_hit_areas(bool game_running, std::span<const MenuItem> items, std::uint8_t hidden) {
    std::vector<HitEntry> hits;
    const auto area = [&](std::uint32_t id, std::int32_t top, std::int32_t bottom) {
        hits.push_back(HitEntry::area(HitKind::window_rect, id, 8, top, 135, bottom, menu_hit_flags));
    };
    if (game_running) {
        // The close area is measured from the bottom edge and so moves with added and hidden rows.
        const std::int32_t e = menu_bottom_edge(items.size(), hidden);
        area(close_code, e - 20, e - 1);
    }
    const auto rows = menu_rows(items, hidden);
    for (std::size_t p = 0; p < rows.size(); ++p) {
        const std::uint16_t code = rows[p];
        // These rows get no hit area while no game is running: save, game info, pause and added
        // items with an id below the row codes.
        const bool title_only = code < menu_row::first || code == menu_row::save_game || code == menu_row::game_info ||
                                code == menu_row::pause;
        if (!game_running && title_only) continue;
        area(code, menu_row_top(p), menu_row_top(p) + 17);
    }
    // The list ends in a default entry and is therefore never empty.
    hits.push_back(HitEntry{});
    return hits;
}

// Both coordinates are cut down to multiples of 16. Taking one off menu_x first keeps the result
// left of the menu even when menu_x is itself a multiple: 256 gives 240.
render::Point submenu_origin(std::int32_t row, std::int32_t menu_x, std::int32_t base_y) {
    return {((menu_x - 1) / 16) * 16, ((base_y + menu_row_pitch * row + 44) / 16) * 16};
}

// The row comes from the code alone, as in the plain eight-row menu; added and hidden rows do not
// shift it.
render::Point submenu_origin_of_code(std::uint16_t code, std::int32_t menu_x, std::int32_t base_y) {
    return submenu_origin(static_cast<std::int32_t>(code) - menu_row::first, menu_x, base_y);
}

// Rebuilds the picture from its head, one strip for each entry of menu_rows, and its foot moved to
// the new end. With nothing added or hidden, or a picture that is too small, it returns the
// picture unchanged.
formats::IndexedImage compose_system_menu(const formats::IndexedImage& picture, std::span<const MenuItem> items,
                                          const MenuLetters& letters, const formats::BitmapFont* fallback,
                                          std::uint8_t hidden) {
    if ((items.empty() && hidden == 0) || !can_compose_system_menu(picture)) return picture;
    const auto rows = menu_rows(items, hidden);
    const std::int32_t foot = menu_row_top(menu_row::count);
    const auto width = static_cast<std::int32_t>(picture.width);
    const std::int32_t height = static_cast<std::int32_t>(picture.height) - foot + menu_row_top(rows.size());
    render::Framebuffer8 fb({width, height}, 0);
    Canvas canvas(fb);
    const auto copy_rows = [&](std::int32_t from, std::int32_t count, std::int32_t to) {
        for (std::int32_t i = 0; i < count; ++i)
            std::memcpy(fb.row(to + i).data(),
                        picture.pixels.data() + static_cast<std::size_t>(from + i) * picture.width, picture.width);
    };
    copy_rows(0, menu_head_height, 0);
    copy_rows(foot, static_cast<std::int32_t>(picture.height) - foot, menu_row_top(rows.size()));
    for (std::size_t p = 0; p < rows.size(); ++p) {
        const std::int32_t top = menu_row_top(p);
        const std::uint16_t code = rows[p];
        // Only the eight picture rows are copied from the picture; any other id is an added item,
        // so that an id below the row codes cannot address a row above the picture.
        if (code >= menu_row::first && code <= menu_row::last) {
            copy_rows(menu_row_top(code - menu_row::first), menu_row_pitch, top);
            continue;
        }
        // The search always succeeds: a code outside the row range can only have come from items.
        // If ids repeat, the first item's label is used.
        const auto item = std::find_if(items.begin(), items.end(), [&](const MenuItem& i) { return i.id == code; });
        copy_rows(menu_row_top(blank_row), menu_row_pitch, top);
        // Wipes the copied row's text by filling each line with its own colour from column 10,
        // which keeps the shading and the border outside the text columns.
        for (std::int32_t y = top + 3; y < top + 3 + menu_text_rows; ++y)
            canvas.fill_rect(text_left, y, text_right, y, fb.at({background_column, y}));
        const std::string_view label = item->label;
        if (letters.can_write(label)) {
            // Centres the text in 128 pixels starting at column 8: a width of 100 gives x 22.
            letters.draw(canvas, label, (128 - letters.text_width(label)) / 2 + 8, top + 3);
        } else if (fallback) {
            // letters.draw reports its text itself, so this branch has to do it here. With neither
            // letters nor a fallback font the row stays blank.
            if (text_listener) text_listener(label);
            const auto length = static_cast<std::int32_t>(label.size());
            for (std::int32_t i = 0; i < length; ++i)
                canvas.draw_glyph8(*fallback, static_cast<std::uint8_t>(label[static_cast<std::size_t>(i)]),
                                   (129 - 8 * length) / 2 + 8 + 8 * i, top + 4, letters.text_colour, fallback_rows);
            VLM_LOG("ui", debug, "menu item '{}' written with ASC16S (letters missing in the menu picture)", label);
        }
    }
    formats::IndexedImage out;
    out.width = picture.width;
    out.height = static_cast<std::uint32_t>(height);
    out.pixels.assign(fb.pixels().begin(), fb.pixels().end());
    return out;
}

} // namespace vlm::ui
