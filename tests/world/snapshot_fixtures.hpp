/*
 * Builds a synthetic memory image in two byte arrays and saves it as the files of a snapshot
 * folder. Construction lays the map files and their far pointers into the arrays, tests can then
 * patch further words through the put methods, and write() stores both arrays beside a manifest. A
 * patch made after write() does not reach the folder.
 */
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vlm/world/map_data.hpp>

#include "test_support.hpp"

namespace vlm::world::test {

/// A snapshot folder of the running game over `files`, with its data segment at `base`: MB, MR
/// and MH in the EMS page frame behind their far pointers, MA, DB, DR and AT at their program
/// addresses, and the view words given.
struct SnapshotFolder {
    std::uint64_t base = 0x70000;
    std::vector<std::uint8_t> conventional = std::vector<std::uint8_t>(0xA0000, 0);
    std::vector<std::uint8_t> upper = std::vector<std::uint8_t>(0x40000, 0);

    // Shifts the segment by the distance of base from its program placement. With the default
    // base, 0x5C31:0xD71C gives (0x5C31 + 0x7000 - 0x6444) * 16 + 0xD71C - 0x10000 = 0x655EC.
    std::uint64_t linear(std::uint16_t segment, std::uint16_t offset) const {
        return (std::uint64_t{segment} + base / 16 - 0x6444) * 16 + offset - 0x10000;
    }
    // The start address alone picks the array, so the whole run must fit in that array; nothing is
    // split at 0xA0000.
    void put(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
        auto& image = address < 0xA0000 ? conventional : upper;
        const std::uint64_t at = address < 0xA0000 ? address : address - 0xA0000;
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    }
    void put_word(std::uint64_t address, std::uint16_t w) {
        put(address, {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8)});
    }
    void put_ds_word(std::uint16_t offset, std::uint16_t w) { put_word(base + offset, w); }

    explicit SnapshotFolder(const MapFiles& files, std::uint64_t data_base = 0x70000) : base(data_base) {
        const struct {
            std::uint16_t pointer;
            std::uint16_t segment;
            const std::vector<std::uint8_t>* bytes;
        } far[] = {{0xD71C, 0xD000, &files.mb}, {0x9718, 0xD400, &files.mr}, {0xD720, 0xDC00, &files.mh}};
        for (const auto& f : far) {
            put_word(linear(0x5C31, f.pointer), 0);
            put_word(linear(0x5C31, f.pointer) + 2, f.segment);
            put(std::uint64_t{f.segment} * 16, *f.bytes);
        }
        // The tables sit close together: MA has 0x4000 bytes before it would overwrite MB's
        // pointer at 0xD71C, and AT's 3328 bytes end exactly at MR's pointer, 0x9718.
        put(linear(0x5C31, 0x971C), files.ma);
        put(linear(0x5C31, 0x1D46), files.db);
        put(linear(0x5C31, 0x4946), files.dr);
        put(linear(0x5C31, 0x8A18), files.at.empty() ? std::vector<std::uint8_t>(3328, 0) : files.at);
    }

    void write(const std::filesystem::path& folder, const std::string& manifest) const {
        std::filesystem::create_directories(folder);
        vlm::test::write_file(folder / "mem_00000.bin", std::string(conventional.begin(), conventional.end()));
        vlm::test::write_file(folder / "mem_A0000.bin", std::string(upper.begin(), upper.end()));
        vlm::test::write_file(folder / "manifest.json", manifest);
    }
    void write(const std::filesystem::path& folder) const {
        // The base is written in decimal, so 0x70000 becomes 458752.
        write(folder, "{\"dgroup_base\": " + std::to_string(base) + "}");
    }
};

} // namespace vlm::world::test
