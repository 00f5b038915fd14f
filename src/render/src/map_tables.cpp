/*
 * Packs separate art tables into one flat byte block, each at an offset named in MapTableBlock. A
 * constexpr list pairs each table with its offset, its byte size and a writer function, and the
 * constructor walks that list so that each writer fills its own stretch. A compile-time walk over
 * the same list checks that the stretches meet end to end and fill the block exactly, so a table
 * whose size no longer fits its offset stops the build.
 */
#include <vlm/render/map_tables.hpp>

#include <type_traits>

namespace vlm::render {
namespace {

using world::MapArtTables;
using Out = std::array<std::uint8_t, MapTableBlock::size>;

void put(std::uint8_t value, Out& out, std::size_t& at) {
    out[at++] = value;
}
void put(std::uint16_t value, Out& out, std::size_t& at) {
    // The low byte goes first whatever the host's byte order: 0x1234 is stored as 0x34, 0x12.
    out[at++] = static_cast<std::uint8_t>(value & 0xFF);
    out[at++] = static_cast<std::uint8_t>(value >> 8);
}
// Nested arrays recurse down to single numbers, so elements land row by row and the position moves
// on with each byte.
template <typename T, std::size_t N>
void put(const std::array<T, N>& values, Out& out, std::size_t& at) {
    for (const auto& v : values)
        put(v, out, at);
}

// Must agree with what put writes for the same type: an array of 3 arrays of 4 16-bit words gives
// 3 * 4 * 2 = 24.
template <typename T>
constexpr std::size_t byte_size() {
    if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t>)
        return sizeof(T);
    else
        return std::tuple_size_v<T> * byte_size<typename T::value_type>();
}

struct ArtRow {
    std::size_t offset;
    std::size_t bytes;
    void (*write)(const MapArtTables&, Out&, std::size_t&);
};

template <auto Member>
constexpr ArtRow row(std::size_t offset) {
    using T = std::remove_cvref_t<decltype(std::declval<MapArtTables>().*Member)>;
    // The lambda captures nothing, so it converts to the plain function pointer that ArtRow holds;
    // the member is fixed by the template argument.
    return {offset, byte_size<T>(),
            [](const MapArtTables& art, Out& out, std::size_t& at) { put(art.*Member, out, at); }};
}

using B = MapTableBlock;
// clang-format off
//                                                block offset
constexpr ArtRow art_rows[] = {
    row<&MapArtTables::bytes_1d32>(               B::track_classes),
    row<&MapArtTables::bytes_32f4>(               B::class_flags),
    row<&MapArtTables::words_3382>(               B::surface_codes),
    row<&MapArtTables::words_3414>(               B::lift_words),
    row<&MapArtTables::rows_01fe>(                B::storey_rows),
    row<&MapArtTables::words_3328>(               B::top_codes),
    row<&MapArtTables::words_334c>(               B::roof_codes),
    row<&MapArtTables::slope_shapes>(             B::slope_shape_index),
    row<&MapArtTables::slope_shape_table>(        B::slope_shape_top),
    row<&MapArtTables::words_441e>(               B::slope_shape_rows),
    row<&MapArtTables::words_444c>(               B::west_offsets),
    row<&MapArtTables::words_4456>(               B::east_offsets),
    row<&MapArtTables::words_4460>(               B::south_offsets),
    row<&MapArtTables::words_4556>(               B::slope_colours),
    row<&MapArtTables::slope_colours>(            B::slope_colour_index),
    row<&MapArtTables::vehicle_colour_codes>(     B::car_colour_codes),
    row<&MapArtTables::colours_16_19>(            B::car_colours_low),
    row<&MapArtTables::colours_236_239>(          B::car_colours_high),
    row<&MapArtTables::word_0ee2>(                B::mesh_word),
    row<&MapArtTables::words_4500>(               B::half_shape_top),
    row<&MapArtTables::bytes_3454>(               B::rotation),
};
// clang-format on

constexpr bool rows_fill_block() {
    std::size_t at = 0;
    for (const auto& r : art_rows) {
        // List order counts: a row out of block order fails here even if all rows together would
        // fill the block.
        if (r.offset != at) return false;
        at += r.bytes;
    }
    return at == MapTableBlock::size;
}
static_assert(rows_fill_block(), "the art tables fill the block in order, without gaps");

} // namespace

MapTableBlock::MapTableBlock(const world::MapArtTables& art) {
    for (const auto& r : art_rows) {
        std::size_t at = r.offset;
        r.write(art, bytes_, at);
    }
}

} // namespace vlm::render
