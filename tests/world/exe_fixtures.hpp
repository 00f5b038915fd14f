#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <vlm/formats/exe_dgroup.hpp>

namespace vlm::world::test {

/// Bytes of the reference data segment that the generator writes; every table lies below.
inline constexpr std::uint32_t segment_size = 0x6000;
/// The ten reference offsets of the message texts.
inline constexpr std::array<std::uint16_t, 10> text_offsets = {0x3222, 0x3259, 0x52D3, 0x5884, 0x58BB,
                                                               0x5922, 0x5B86, 0x5BBC, 0x5C26, 0x5C69};
/// File offset of name template k; the far pointers lead there.
std::uint64_t template_position(std::size_t k);

/// A data segment in the reference layout: patterned bytes with tables that pass every check (footprints of
/// 81 pieces in all, slope shapes below 9, slope colours up to 16, satellite stages wide enough), far
/// pointers to the three name templates and a NUL-terminated text "text <offset>" at each text offset.
std::vector<std::uint8_t> reference_segment();

/// A program file for a layout: an MZ header of 32 paragraphs, the three name templates (written as given,
/// without an added NUL when `terminate` is false) and the segment at the layout's base, moved by its ranges,
/// with the build's own copies of the texts. `size` 0 means the base plus the segment.
std::vector<std::uint8_t> make_exe(const std::vector<std::uint8_t>& segment, const formats::ExeLayout& layout,
                                   const std::array<std::string, 3>& templates = {"TRAIN   00", "STATION  00",
                                                                                  "BUS STOP 00"},
                                   std::uint64_t size = 0, bool terminate = true);

/// A build table of our own that knows the files it was given.
class BuildTable {
public:
    BuildTable() = default;
    BuildTable(const BuildTable&) = delete;
    BuildTable& operator=(const BuildTable&) = delete;
    void add(std::string name, const std::vector<std::uint8_t>& file, const formats::ExeLayout& layout);
    std::span<const formats::ExeBuild> rows() const { return rows_; }

private:
    std::deque<std::string> texts_; // the rows view these
    std::vector<formats::ExeBuild> rows_;
};

/// A layout of our own, made from another one with some of its reference ranges left out.
struct OwnLayout {
    OwnLayout(const formats::ExeLayout& base, std::string name, std::uint16_t left_out_begin);
    OwnLayout(const OwnLayout&) = delete; // the layout views the members
    OwnLayout& operator=(const OwnLayout&) = delete;
    std::string name;
    std::vector<formats::DsRange> ranges;
    formats::ExeLayout layout;
};

/// The layouts of the known builds: de-cd (the reference), us-cd, en-floppy, de-floppy.
std::vector<const formats::ExeLayout*> known_layouts();

} // namespace vlm::world::test
