#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/disc_image.hpp>

namespace vlm::formats {

/// Control files (CUE sheets, CloneCD control files) are read whole up to this size.
inline constexpr std::uint64_t control_file_limit = 1'048'576;
/// Media Descriptor descriptors are read whole up to this size.
inline constexpr std::uint64_t mds_descriptor_limit = 16'777'216;

/// Opens the data file at a path; parse_cue calls it once per FILE line.
using FileOpener = std::function<std::shared_ptr<const ByteSource>(const std::filesystem::path&)>;

/// Opens a CD image by its extension (.iso, .cue, .bin, .mds, .mdf, .ccd, .img); the other file
/// of a pair is found beside the named one, also when its name differs in case.
DiscImage open_disc_image(const std::filesystem::path& path);

/// Opens a FileSource on resolve_file_name of the path.
FileOpener file_opener();
DiscImage open_iso_image(std::shared_ptr<const ByteSource> source);
DiscImage parse_cue(std::string_view text, const std::filesystem::path& sheet, const FileOpener& opener);
/// The bytes of a control file of at most control_file_limit bytes.
std::string read_control_file(const std::filesystem::path& path);
/// The path itself when it exists, else the first entry of its folder whose name matches it
/// ignoring the case of A-Z, else the path unchanged.
std::filesystem::path resolve_file_name(const std::filesystem::path& path);
std::filesystem::path companion_path(const std::filesystem::path& image, std::string_view extension);

/// One TRACK line of a CUE sheet while the sheet is read.
struct CueTrack {
    std::uint32_t number = 0;
    TrackMode mode = TrackMode::mode1_2048;
    std::uint32_t stride = 2048;
    std::size_t file = 0;
    std::optional<std::uint32_t> index0;
    std::optional<std::uint32_t> index1;
    std::uint32_t pregap = 0;
};

/// One [TRACK n] section of a CloneCD control file while it is read.
struct CcdSection {
    std::uint32_t number = 0;
    std::optional<std::int64_t> mode;
    std::optional<std::int64_t> index0;
    std::optional<std::int64_t> index1;
};

/// A descriptor file held in memory, with little-endian field reads that name the field when
/// it lies outside the file.
struct DescriptorBytes {
    std::string name;
    std::vector<std::uint8_t> bytes;

    std::uint8_t read_u8(std::uint64_t offset, std::string_view field) const;
    std::uint16_t read_u16(std::uint64_t offset, std::string_view field) const;
    std::uint32_t read_u32(std::uint64_t offset, std::string_view field) const;
    std::uint64_t read_u64(std::uint64_t offset, std::string_view field) const;

private:
    std::uint64_t read_le(std::uint64_t offset, unsigned width, std::string_view field) const;
};

DiscImage parse_ccd(std::string_view text, std::string_view name, std::shared_ptr<const ByteSource> data);
DiscImage parse_mds(const ByteSource& descriptor, std::shared_ptr<const ByteSource> data);

// Text helpers of the line-based control files.
std::vector<std::string_view> split_text_lines(std::string_view text);
std::string_view trim_blanks(std::string_view text);
std::string ascii_lower(std::string_view text);
std::optional<std::uint32_t> parse_uint32(std::string_view text);
std::optional<std::int64_t> parse_int64(std::string_view text);
/// A CD time "mm:ss:ff" in sectors.
std::uint32_t parse_msf(const std::string& time, const std::string& prefix);
std::vector<std::string> split_cue_words(std::string_view line, const std::string& prefix);

} // namespace vlm::formats
