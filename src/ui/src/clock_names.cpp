/*
 * Reads the three-letter weekday and month names out of the game's program file and draws the
 * clock's date and time with them. read_clock_names finds the names through two pointers in the
 * file and notes whether the build uses the English layout; draw_clock takes that result and picks
 * the column of each field by it. A draw without the full flag repaints only the fields that may
 * have changed, so it relies on an earlier full draw at the same position.
 */
#include <vlm/ui/clock_names.hpp>

#include <iterator>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/ui/canvas.hpp>

namespace vlm::ui {

namespace {

// The names lie back to back with no terminator, so twelve of them take 36 bytes.
constexpr std::uint64_t name_length = 3;

// Finds a name table in two steps: a 16-bit pointer at a known data offset, then the table at base
// plus that pointer. With a recognised build dgroup translates the pointer's offset into a file
// offset; otherwise the offset is simply added to base. program is a view, so the bytes have to
// outlive the reader.
struct NameReader {
    std::span<const std::uint8_t> program;
    std::uint64_t base = 0;
    std::optional<formats::ExeDgroup> dgroup;

    template <std::size_t N>
    void read(std::uint32_t pointer_offset, std::array<std::string, N>& names) const {
        const std::uint64_t size = program.size();
        const std::uint64_t f = dgroup ? dgroup->bytes(pointer_offset, 2) : base + pointer_offset;
        if (f + 2 > size)
            throw formats::FormatError(
                fmt::format("clock names: pointer at file offset {:#x} is outside the {}-byte file", f, size));
        // Stored low byte first: 0x34 0x12 is 0x1234.
        const std::uint32_t pointer = program[f] | (std::uint32_t{program[f + 1]} << 8);
        const std::uint64_t table = base + pointer;
        // The whole table is checked before the first name is assigned, so a table that runs past
        // the end leaves names unchanged.
        if (table + name_length * N > size)
            throw formats::FormatError(fmt::format(
                "clock names: table at file offset {:#x} (+{} bytes) is outside the file", table, name_length * N));
        for (std::size_t i = 0; i < N; ++i) {
            const auto* first = program.data() + table + name_length * i;
            names[i].assign(reinterpret_cast<const char*>(first), name_length);
        }
    }
};

// Colours of the clock's cells: set bits black on the bar's grey.
constexpr std::uint8_t clock_ink = 0;
constexpr std::uint8_t clock_paper = 12;
constexpr std::int32_t clock_glyph_rows = 10;
constexpr std::int32_t text_step = 8;
// One more than the width of a glyph cell, so a column that is not painted stays between two
// digits, while the cells of a text touch.
constexpr std::int32_t number_step = 9;

enum class ClockField : std::uint8_t { weekday, day, month, year, hour, minutes, half, half_m };

// clang-format off
//                                         field                english  german
struct ClockPlace { ClockField field; std::int32_t english; std::int32_t german; };
// Offsets from the clock's x. For day, year and hour, which are drawn as numbers, they give the
// cell of the last digit; for the others the first character. place indexes the table by the
// enum's value, hence the check of the order below.
constexpr ClockPlace clock_places[] = {
    {ClockField::weekday,  538, 402},
    {ClockField::day,      520, 446},
    {ClockField::month,    481, 464},
    {ClockField::year,     465, 570},
    {ClockField::hour,     597, 597},
    {ClockField::minutes,  604, 604},
    {ClockField::half,     612, 612},
    {ClockField::half_m,   620, 620},
};
// clang-format on

constexpr bool in_field_order() {
    for (std::size_t i = 0; i < std::size(clock_places); ++i)
        if (static_cast<std::size_t>(clock_places[i].field) != i) return false;
    return true;
}
static_assert(in_field_order(), "one clock place per ClockField, in enum order");

std::int32_t place(ClockField field, bool english) {
    const auto& row = clock_places[static_cast<std::size_t>(field)];
    return english ? row.english : row.german;
}

} // namespace

// An unrecognised program is read with the reference layout's base and gets the German columns.
// Throws FormatError when a pointer or a table lies outside the file.
ClockNames read_clock_names(std::span<const std::uint8_t> program, std::span<const formats::ExeBuild> builds) {
    const auto* build = formats::find_exe_build(program, builds);
    NameReader reader{program, build ? build->ds_base : formats::reference_layout().ds_base, std::nullopt};
    if (build) reader.dgroup.emplace(program, *build);
    ClockNames names;
    reader.read(weekday_names_pointer, names.weekdays);
    reader.read(month_names_pointer, names.months);
    names.english_layout = build && build->english;
    return names;
}

void draw_clock_text(Canvas& canvas, const formats::BitmapFont& font, std::string_view text, std::int32_t x,
                     std::int32_t y) {
    for (std::size_t i = 0; i < text.size(); ++i)
        canvas.draw_glyph(font, static_cast<std::uint8_t>(text[i]), x + text_step * static_cast<std::int32_t>(i), y,
                          clock_paper, clock_glyph_rows, clock_ink);
}

// Right-aligned, with x as the left edge of the last cell: width 2 at x = 520 uses cells at 511
// and 520. Too many digits lose the leading ones, so 1234 in three cells shows 234.
void draw_clock_number(Canvas& canvas, const formats::BitmapFont& font, int value, int width, std::int32_t x,
                       std::int32_t y) {
    if (width <= 0) return;
    std::string digits = fmt::format("{}", value);
    const auto cells = static_cast<std::size_t>(width);
    if (digits.size() > cells) digits.erase(0, digits.size() - cells);
    // The padding is drawn as well, and its painted background wipes a digit left from a longer
    // number.
    if (digits.size() < cells) digits.insert(0, cells - digits.size(), ' ');
    const std::int32_t first = x - number_step * width + number_step;
    for (std::size_t i = 0; i < digits.size(); ++i)
        canvas.draw_glyph(font, static_cast<std::uint8_t>(digits[i]),
                          first + number_step * static_cast<std::int32_t>(i), y, clock_paper, clock_glyph_rows,
                          clock_ink);
}

// Throws out_of_range for a bad weekday or month, but only when that field is due to be drawn;
// fields drawn before it stay on the canvas.
void draw_clock(Canvas& canvas, const formats::BitmapFont& font, const ClockNames& names, const ClockTime& time,
                bool twelve_hour, bool full, std::int32_t y, std::int32_t x) {
    const bool english = names.english_layout;
    const std::int32_t row = y + 2;
    const auto at = [&](ClockField field) { return x + place(field, english); };
    // Between full draws the weekday is repainted at hour 0, the month on day 1 and the year on
    // day 1 of month 1; day and hour are repainted every time.
    if (full || time.hour == 0) {
        if (time.weekday < 0 || time.weekday > 6)
            throw std::out_of_range(fmt::format("clock weekday {} is outside 0..6", time.weekday));
        draw_clock_text(canvas, font, names.weekdays[static_cast<std::size_t>(time.weekday)], at(ClockField::weekday),
                        row);
    }
    draw_clock_number(canvas, font, time.day, 2, at(ClockField::day), row);
    if (full || time.day == 1) {
        if (time.month < 1 || time.month > 12)
            throw std::out_of_range(fmt::format("clock month {} is outside 1..12", time.month));
        draw_clock_text(canvas, font, names.months[static_cast<std::size_t>(time.month - 1)], at(ClockField::month),
                        row);
    }
    if (full || (time.month == 1 && time.day == 1))
        draw_clock_number(canvas, font, time.year, 3, at(ClockField::year), row);
    if (twelve_hour) {
        // The blank wipes the colon of an earlier 24-hour draw; its two zeros lie under the
        // half-day letter and the M.
        if (full) draw_clock_text(canvas, font, " ", at(ClockField::minutes), row);
        draw_clock_text(canvas, font, time.hour < 12 ? "A" : "P", at(ClockField::half), row);
        if (full) draw_clock_text(canvas, font, "M", at(ClockField::half_m), row);
    } else if (full) {
        draw_clock_text(canvas, font, ":00", at(ClockField::minutes), row);
    }
    // Drawn last since its second cell covers columns 597 to 604 and the minutes start at 604, so
    // the shared column shows the hour. With twelve_hour, 15 gives 3 and 12 gives 0.
    draw_clock_number(canvas, font, twelve_hour ? time.hour % 12 : time.hour % 24, 2, at(ClockField::hour), row);
}

} // namespace vlm::ui
