#include <vlm/save/av.hpp>

#include <algorithm>
#include <concepts>
#include <cstring>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/sim/city/city.hpp>

#include "record_words.hpp"

namespace vlm::save {

namespace {

using Bytes = std::array<std::uint8_t, av_size>;

void put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, static_cast<std::uint16_t>(value));
    put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::int64_t clamp_int32(std::int64_t value) {
    return std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

// The file's fields into the state. Each method is one kind of field of the map below.
class Decoder {
public:
    explicit Decoder(const Bytes& bytes) : bytes_(bytes) {}

    /// A 16-bit field, taken bit for bit whatever the state field's signedness.
    template <std::integral T>
    void word(std::size_t at, T& field) {
        static_assert(sizeof(T) == 2);
        field = static_cast<T>(core::le16(bytes_, at));
    }
    /// The low byte of a 16-bit word.
    template <std::integral T>
    void low_byte(std::size_t at, T& field) {
        static_assert(sizeof(T) == 1);
        field = static_cast<T>(bytes_[at]);
    }
    /// A word that is true when either byte is not 0.
    void bool_word(std::size_t at, bool& field) { field = (bytes_[at] | bytes_[at + 1]) != 0; }
    /// Bit 0 of a word; the other bits stay in the file.
    void bit0(std::size_t at, bool& field) { field = (bytes_[at] & 1) != 0; }
    /// A signed 16-bit word into a wider field.
    void wide_word(std::size_t at, std::int32_t& field) { field = static_cast<std::int16_t>(core::le16(bytes_, at)); }
    /// A 32-bit field, bit for bit.
    template <std::integral T>
    void dword(std::size_t at, T& field) {
        static_assert(sizeof(T) == 4);
        field = static_cast<T>(core::le32(bytes_, at));
    }
    /// 64-bit money held as a signed 32-bit number.
    void money(std::size_t at, std::int64_t& field) { field = static_cast<std::int32_t>(core::le32(bytes_, at)); }

private:
    const Bytes& bytes_;
};

// The state's fields into the file. A field is written only when the value the file holds differs
// from the state's, so the bits a field does not cover keep the file's content.
class Encoder {
public:
    explicit Encoder(Bytes& bytes) : bytes_(bytes) {}

    template <std::integral T>
    void word(std::size_t at, const T& field) {
        static_assert(sizeof(T) == 2);
        const auto value = static_cast<std::uint16_t>(field);
        if (core::le16(bytes_, at) != value) put16(bytes_, at, value);
    }
    template <std::integral T>
    void low_byte(std::size_t at, const T& field) {
        static_assert(sizeof(T) == 1);
        if (static_cast<T>(bytes_[at]) == field) return;
        bytes_[at] = static_cast<std::uint8_t>(field);
        bytes_[at + 1] = 0;
    }
    void bool_word(std::size_t at, const bool& field) {
        if (((bytes_[at] | bytes_[at + 1]) != 0) == field) return;
        bytes_[at] = field ? 1 : 0;
        bytes_[at + 1] = 0;
    }
    void bit0(std::size_t at, const bool& field) {
        bytes_[at] = static_cast<std::uint8_t>((bytes_[at] & ~1u) | (field ? 1u : 0u));
    }
    void wide_word(std::size_t at, const std::int32_t& field) {
        if (static_cast<std::int16_t>(core::le16(bytes_, at)) != field)
            put16(bytes_, at, static_cast<std::uint16_t>(field));
    }
    template <std::integral T>
    void dword(std::size_t at, const T& field) {
        static_assert(sizeof(T) == 4);
        const auto value = static_cast<std::uint32_t>(field);
        if (core::le32(bytes_, at) != value) put32(bytes_, at, value);
    }
    void money(std::size_t at, const std::int64_t& field) {
        const auto value = static_cast<std::int32_t>(clamp_int32(field));
        if (static_cast<std::int32_t>(core::le32(bytes_, at)) != value)
            put32(bytes_, at, static_cast<std::uint32_t>(value));
    }

private:
    Bytes& bytes_;
};

// The file points only at its own five ship records; an index beyond them is written as the last.
std::int16_t& ship_current_field(sim::GameState& state) {
    return state.ships.ship_current;
}
std::int16_t ship_current_field(const sim::GameState& state) {
    const std::int16_t current = state.ships.ship_current;
    return state.ships.records.size() > 5 && current >= 5 ? std::int16_t{4} : current;
}

constexpr std::size_t file_ships = 5;
constexpr std::size_t file_planes = 2;

// The field map: every AV.DAT field the game state holds, moved in the direction of `move` (a
// Decoder or an Encoder). Offsets not named here stay in the image's raw bytes.
template <typename State, typename Move>
void move_fields(State& s, Move& m) {
    // clang-format off
    //          offset  game-state field
    m.low_byte( 2,      s.vehicle_slot);
    m.word(     6,      s.year);
    m.word(     8,      s.month);
    m.word(     10,     s.day);
    m.word(     12,     s.hour);
    m.word(     14,     s.sub_tick);
    m.word(     16,     s.weekday);
    m.low_byte( 18,     s.economy_phase);
    m.bit0(     20,     s.year_overflow);
    m.word(     54,     s.milestone_level);
    m.word(     56,     s.milestone2);                 // the track-length milestone level
    m.word(     60,     s.season);
    m.bool_word(372,    s.valuation_running);
    m.dword(    374,    s.valuation_sum);
    m.word(     380,    s.carried_words[0]);
    m.word(     382,    s.carried_words[1]);
    m.word(     384,    s.carried_words[2]);
    m.word(     386,    s.carried_words[3]);
    m.wide_word(4766,   s.interest_rate);
    m.low_byte( 4768,   s.day_type);
    m.low_byte( 4772,   s.office_hours);
    m.word(     4774,   s.economy_index);
    m.money(    5044,   s.cash);
    m.money(    5048,   s.min_cash);
    m.dword(    5052,   s.land_holdings);
    m.dword(    5056,   s.asset_values[0]);
    m.dword(    5060,   s.asset_values[1]);
    m.dword(    5064,   s.asset_values[2]);
    m.dword(    5068,   s.portfolio_value);
    m.dword(    6176,   s.park_investment);
    m.dword(    6180,   s.purchase_expenses);
    m.dword(    6184,   s.interest_paid);
    m.dword(    6188,   s.loans_total);
    m.dword(    6192,   s.income_tax);
    m.dword(    6196,   s.wealth_tax);
    m.dword(    6200,   s.tax_due);
    m.dword(    6204,   s.share_capital);
    m.money(    6208,   s.profit);
    m.dword(    6212,   s.subsidiary_sales);
    m.dword(    6224,   s.interest_income);
    m.dword(    6360,   s.year_result);
    m.word(     6572,   ship_current_field(s));        // word 16 of the ship state
    // clang-format on

    for (std::size_t k = 0; k < s.population.size(); ++k)
        m.word(3666 + 2 * k, s.population[k]);
    // 36 companies of 26 bytes: price, price of last Saturday, 11 history values.
    for (std::size_t c = 0; c < s.share_price.size(); ++c) {
        const std::size_t at = 3752 + 26 * c;
        m.word(at, s.share_price[c]);
        m.word(at + 2, s.last_price[c]);
        for (std::size_t h = 0; h < s.price_history[c].size(); ++h)
            m.word(at + 4 + 2 * h, s.price_history[c][h]);
    }
    for (std::size_t c = 0; c < s.shares_held.size(); ++c)
        m.word(4688 + 2 * c, s.shares_held[c]);
    for (std::size_t g = 0; g < s.loans.size(); ++g) {
        m.word(4778 + 2 * g, s.loans[g].rate);
        m.dword(6232 + 8 * g, s.loans[g].amount);
        m.dword(6236 + 8 * g, s.loans[g].due);
    }
    // Eleven words of each Super Project in a row; its word 7 lies apart.
    for (std::size_t r = 0; r < s.super_projects.size(); ++r) {
        const auto words = super_project_words(s.super_projects[r]);
        for (std::size_t w = 0, at = 4810 + 22 * r; w < words.size(); ++w) {
            if (w == 7) {
                m.word(4854 + 2 * r, *words[w]);
                continue;
            }
            m.word(at, *words[w]);
            at += 2;
        }
    }
    for (std::size_t p = 0; p < s.cash_hist.size(); ++p)
        for (std::size_t i = 0; i < s.cash_hist[p].size(); ++i)
            m.money(4900 + 4 * (12 * p + i), s.cash_hist[p][i]);
    // The balance sheet, one column of five values per month.
    for (std::size_t col = 0; col < s.aktiva.size(); ++col) {
        const std::size_t at = 5072 + 20 * col;
        m.money(at, s.aktiva[col]);
        m.dword(at + 4, s.year_expenses[col]);
        m.dword(at + 8, s.liabilities[col]);
        m.money(at + 12, s.capital[col]);
        m.dword(at + 16, s.revenue[col]);
    }
    // Per period and age: the expenses of the three categories, then their incomes.
    for (std::size_t k = 0; k < s.expenses[0].size(); ++k) {
        const std::size_t at = 5312 + 24 * k;
        for (std::size_t c = 0; c < s.expenses.size(); ++c) {
            m.dword(at + 4 * c, s.expenses[c][k]);
            m.dword(at + 12 + 4 * c, s.income[c][k]);
        }
    }
    for (std::size_t p = 0; p < file_planes; ++p) {
        const auto words = plane_record_words(s.planes[p]);
        for (std::size_t w = 0; w < words.size(); ++w)
            m.word(6444 + 48 * p + 2 * w, *words[w]);
    }
    // The ship state's words 0..15; word 16 is ship_current above, words 17..19 stay in the file.
    const auto state_words = ship_state_words(s.ships);
    for (std::size_t w = 0; w + 1 < state_words.size(); ++w)
        m.word(6540 + 2 * w, *state_words[w]);
    for (std::size_t r = 0; r < file_ships; ++r) {
        const auto words = ship_record_words(s.ships.records[r]);
        for (std::size_t w = 0; w < words.size(); ++w)
            m.word(6580 + 20 * r + 2 * w, *words[w]);
    }
}

struct Area {
    std::size_t offset;
    std::size_t length;
};

// clang-format off
//  offset  length: the areas `finish` clears, in the original's order
constexpr Area cleared_areas[] = {
    {76,    4},  {82,    2},  {128,   2},  {140,   2},  {192,   8},  {202,   4},  {290,   4},
    {296,   6},  {312,   4},  {324,   4},  {352,   8},  {364,   4},  {378,   2},  {390,   6},
    {3702,  4},  {3738,  4},  {4776,  2},  {4858, 26},  {4896,  4},  {6880, 288},
    {72,    4},  {80,    2},
};
// clang-format on

Bytes encode_patch(const AvImage& image) {
    const auto& s = image.state;
    if (s.ships.records.size() < file_ships || s.planes.size() < file_planes)
        throw formats::FormatError(
            fmt::format("AV.DAT: the state holds {} ship / {} plane records, at least {} / {} needed",
                        s.ships.records.size(), s.planes.size(), file_ships, file_planes));
    Bytes out = image.raw;
    Encoder encoder(out);
    move_fields(image.state, encoder);
    return out;
}

[[noreturn]] void refuse_offset(std::size_t offset) {
    throw formats::FormatError(fmt::format("AV.DAT word offset 0x{:04X} outside the file", offset));
}

} // namespace

AvImage decode_av(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != av_size)
        throw formats::FormatError(fmt::format("AV.DAT: expected {} bytes, got {}", av_size, bytes.size()));
    // A default state holds the five ship and two plane records that the file fills.
    AvImage image;
    std::memcpy(image.raw.data(), bytes.data(), av_size);
    Decoder decoder(image.raw);
    move_fields(image.state, decoder);
    const auto& s = image.state;
    VLM_LOG("save", trace, "decode_av: scenario {} date {}-{:02}-{:02} {:02}:{:03} cash {}",
            core::le16(image.raw, av_offset::scenario), s.year, s.month, s.day, s.hour, s.sub_tick, s.cash);
    return image;
}

std::vector<std::uint8_t> encode_av(const AvImage& image, AvWriteMode mode) {
    Bytes out = encode_patch(image);
    if (mode == AvWriteMode::finish) {
        for (const Area& area : cleared_areas)
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(area.offset), area.length, std::uint8_t{0});
        put16(out, av_offset::check_value, av_check_value(out));
    }
    return {out.begin(), out.end()};
}

std::uint16_t av_check_value(std::span<const std::uint8_t, av_size> bytes) {
    // Sums wrap at 16 bits; the cash's remainder keeps the sign of the cash.
    const auto cash = static_cast<std::int32_t>(core::le32(bytes, 5044));
    std::uint32_t sum = core::le16(bytes, 6) % 10u;
    sum += core::le16(bytes, 52);
    sum += core::le16(bytes, 10);
    sum += static_cast<std::uint32_t>(static_cast<std::int8_t>(bytes[25]));
    sum += static_cast<std::uint32_t>(static_cast<std::int8_t>(bytes[21]));
    sum += static_cast<std::uint32_t>(cash % 10000);
    return static_cast<std::uint16_t>(sum);
}

std::uint16_t av_check_value(const AvImage& image) {
    try {
        return av_check_value(std::span<const std::uint8_t, av_size>(encode_patch(image)));
    } catch (const std::exception&) {
        return 0;
    }
}

std::uint16_t av_word(const AvImage& image, std::size_t offset) {
    // Compared without adding, so that no offset wraps past the check.
    if (offset > av_size - 2) refuse_offset(offset);
    return core::le16(image.raw, offset);
}

std::size_t av_set_word(AvImage& image, std::size_t offset, std::uint16_t value) {
    if (offset > av_size - 2) refuse_offset(offset);
    put16(image.raw, offset, value);
    return offset + 2;
}

void subsidiaries_from_av(std::span<const std::uint8_t, av_size> av, sim::city::Subsidiaries& table) {
    const auto word = [&](std::size_t offset) { return core::le16(av, offset); };
    for (std::size_t i = 0; i < sim::city::Subsidiaries::capacity; ++i) {
        table.this_year[i] = static_cast<std::int16_t>(word(av_offset::subsidiary_this_year + 2 * i));
        table.last_year[i] = static_cast<std::int16_t>(word(av_offset::subsidiary_last_year + 2 * i));
        table.y[i] = av[av_offset::subsidiary_cells + 2 * i];
        table.x[i] = av[av_offset::subsidiary_cells + 2 * i + 1];
    }
    for (std::size_t k = 0; k < table.count.size(); ++k)
        table.count[k] = word(av_offset::subsidiary_counts + 2 * k);
}

std::string av_name(const AvImage& image) {
    const auto* first = reinterpret_cast<const char*>(image.raw.data() + av_offset::name);
    std::string_view name(first, av_offset::name_size);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
        name.remove_suffix(1);
    return std::string(name);
}

} // namespace vlm::save
