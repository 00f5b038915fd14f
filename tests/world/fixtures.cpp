/*
 * Builds the synthetic input of the world tests: map files whose cells follow simple formulas, the
 * same files written to disk, and small resolver tables. Tests get an expected value by calling
 * the same formula with a cell's coordinates, so a formula and the loop that stores it have to
 * keep the same cell order and sizes. Cells lie in rows of 128, and two-byte values are stored low
 * byte first.
 */
#include "fixtures.hpp"

#include <fstream>

namespace vlm::world::test {

// Sums above 255 wrap: (127, 127) gives 1016, stored as 248.
std::uint8_t mb_at(int x, int y) {
    return static_cast<std::uint8_t>(x * 5 + y * 3);
}
// Track entry in bits 0 to 9, land in 10 and 11, the type's high bit in 12, selector in 14 and 15;
// bit 13 stays 0. Cell (5, 64) gives 5, 1, 1 and 1, so 0x5405.
std::uint16_t mr_at(int x, int y) {
    const int track = (x + 128 * y) % 1024;
    const int land = (x >> 2) & 3;
    const int type_high = (y >> 6) & 1; // keeps every cell type inside the 512 rows of DB.DAT
    const int selector = (x + y) & 3;
    return static_cast<std::uint16_t>(track | land << 10 | type_high << 12 | selector << 14);
}
std::uint8_t mh_at(int x, int y) {
    return static_cast<std::uint8_t>(x + 2 * y);
}
std::uint8_t ma_at(int x, int y) {
    return static_cast<std::uint8_t>(x ^ y);
}
// 255 marks an empty level; the modulus keeps the ids of levels 0 to 5 clear of it.
std::uint8_t db_at(std::uint32_t type, int level) {
    return level >= 6 ? 255 : static_cast<std::uint8_t>((type + static_cast<std::uint32_t>(level)) % 250);
}
std::uint8_t dr_at(std::uint32_t entry, int level) {
    return level >= 2 ? 255 : static_cast<std::uint8_t>((entry * 3 + static_cast<std::uint32_t>(level)) % 240);
}

void set_word(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

MapFiles patterned_map_files() {
    MapFiles f;
    f.mb.resize(16384);
    f.mr.resize(32768);
    f.mh.resize(16384);
    f.ma.resize(16384);
    f.db.resize(8192);
    f.dr.resize(12288);
    f.dc.assign(3072, 0xDC);
    f.av.resize(7168);
    f.at.resize(3328);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 128 + static_cast<std::size_t>(x);
            f.mb[i] = mb_at(x, y);
            set_word(f.mr, 2 * i, mr_at(x, y));
            f.mh[i] = mh_at(x, y);
            f.ma[i] = ma_at(x, y);
        }
    for (std::uint32_t t = 0; t < 512; ++t)
        for (int l = 0; l < 16; ++l)
            f.db[16 * t + static_cast<std::uint32_t>(l)] = db_at(t, l);
    for (std::uint32_t e = 0; e < 1024; ++e)
        for (int l = 0; l < 12; ++l)
            f.dr[12 * e + static_cast<std::uint32_t>(l)] = dr_at(e, l);

    set_word(f.av, 6, 1995);
    set_word(f.av, 8, 7);
    set_word(f.av, 10, 14);
    set_word(f.av, 12, 9);
    const std::string name = "TEST MAP  \0  \0 ";
    std::copy(name.begin(), name.end(), f.av.begin() + 32);

    std::uint8_t* first = f.at.data();
    first[0] = 1;
    first[1] = 7;
    first[23] = 2;
    first[2] = 10, first[3] = 20, first[4] = 0x13; // car 0 at (10, 20), level 3 (high nibble ignored)
    first[5] = 11, first[6] = 20, first[7] = 3;
    // One sprite byte per car from offset 39; 0 and 95 are the lowest and highest that become
    // cars.
    first[39] = 0;
    first[40] = 95;
    std::uint8_t* last = f.at.data() + 51 * 64;
    last[0] = 3;
    last[1] = 53;
    last[23] = 0xF1; // one car; the high nibble is not part of the count
    last[2] = 127, last[3] = 127, last[4] = 15;
    last[39] = 42;
    return f;
}

void write_map_folder(const std::filesystem::path& folder, const MapFiles& files, bool lower_case) {
    std::filesystem::create_directories(folder);
    const std::pair<const char*, const std::vector<std::uint8_t>*> named[] = {
        {"MB.DAT", &files.mb}, {"MR.DAT", &files.mr}, {"MH.DAT", &files.mh},
        {"MA.DAT", &files.ma}, {"DB.DAT", &files.db}, {"DR.DAT", &files.dr},
        {"DC.DAT", &files.dc}, {"AV.DAT", &files.av}, {"AT.DAT", &files.at},
    };
    for (const auto& [name, bytes] : named) {
        if (bytes->empty()) continue;
        std::string file_name = name;
        if (lower_case)
            for (char& c : file_name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::ofstream out(folder / file_name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
}

GameTables resolver_tables() {
    GameTables t;
    // The index is the id minus 168. The low nibble is the width and the high nibble the height,
    // with F counting as 16.
    t.footprints[0] = 0x22;  // 168: 2 x 2
    t.footprints[1] = 0x13;  // 169: 3 wide, 1 high
    t.footprints[11] = 0x11; // 179
    t.footprints[16] = 0x11; // 184
    t.footprints[22] = 0x1F; // 190: 16 wide, 1 high
    t.variant_modes[0] = 2;
    t.variant_modes[1] = 2;
    t.variant_modes[11] = 1;
    t.variant_modes[16] = 1;
    // One word per piece in id order: 0 to 3 for id 168, 4 to 6 for 169, one each for 179 and 184,
    // then 16 for 190.
    for (std::uint16_t i = 0; i < 4 + 3 + 1 + 1 + 16; ++i)
        t.piece_words.push_back(static_cast<std::uint16_t>(1000 + i));
    return t;
}

} // namespace vlm::world::test
