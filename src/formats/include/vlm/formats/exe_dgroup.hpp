#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <vlm/formats/format_error.hpp>

namespace vlm::formats {

/// Reference offsets [begin, end) of the data segment that lie at r + delta in a build.
struct DsRange {
    std::uint16_t begin = 0;
    std::uint16_t end = 0;
    std::int16_t delta = 0;
};

/// An item's reference offset and the build's own offset for it; own 0 means the build lacks it.
struct DsPair {
    std::uint16_t reference = 0;
    std::uint16_t own = 0;
};

/// Where one build of the original program keeps its data segment. The German CD build is the
/// reference: its offsets are the ones every reader is written against, so it has no ranges.
struct ExeLayout {
    std::string_view name;  ///< short name for messages ("the {} build")
    std::string_view label; ///< readable name for the text readers' messages
    std::uint64_t ds_base = 0;
    std::uint64_t cursor_offset = 0; ///< mouse pointer: 256 mask bytes, then 256 colour bytes
    std::span<const DsRange> ranges;
    std::span<const DsPair> text_windows;
    std::span<const DsPair> text_tables;
    bool english = false;
};

/// One known program file, recognised by its exact size and SHA-256 (lower-case hex).
/// A row whose digest is empty has not been measured and matches no file.
struct ExeBuild {
    std::string_view name;
    std::uint64_t file_size = 0;
    std::string_view digest;
    const ExeLayout& layout;
};

/// The known builds, in the order they are tried.
std::span<const ExeBuild> exe_builds();
/// Whether any of the builds has its size and digest recorded, so that some program file can match.
bool any_build_recorded(std::span<const ExeBuild> builds);

/// The reference layout, for callers that go on when the build is unknown.
const ExeLayout& reference_layout();

/// The layout of the first build in `builds` whose size and digest match the file; the file is
/// hashed only when some row has its size. Every reader of one program file asks with the same
/// table, the one the program was started with (a test brings its own).
const ExeLayout* find_exe_build(std::span<const std::uint8_t> file, std::span<const ExeBuild> builds);

/// Addresses the data segment of one program file through its build's layout. Every access is
/// checked against the file and answered with a file offset into `image()`; the caller keeps the
/// bytes alive.
class ExeDgroup {
public:
    ExeDgroup(std::span<const std::uint8_t> image, const ExeLayout& layout) : image_(image), layout_(&layout) {}

    std::span<const std::uint8_t> image() const { return image_; }
    const ExeLayout& layout() const { return *layout_; }

    /// The build's data-segment offset of a reference offset, or none when no range holds it.
    std::optional<std::uint32_t> map_reference(std::uint32_t reference) const;

    /// File offset of n bytes at a reference offset; the span must lie in one range.
    std::uint64_t bytes(std::uint32_t reference, std::uint64_t count) const;
    std::uint16_t u16(std::uint32_t reference) const;
    /// File offset of n bytes at an offset of the build's own data segment (no translation).
    std::uint64_t own_bytes(std::uint32_t own, std::uint64_t count) const;
    /// File offset of n bytes at a far address relative to the program's load image.
    std::uint64_t far_bytes(std::uint16_t segment, std::uint16_t offset, std::uint64_t count) const;
    /// Returns `offset` when n bytes there lie in the file; `ds_offset` and `kind` name the access
    /// in the message otherwise.
    std::uint64_t file_bytes(std::uint64_t offset, std::uint64_t count, std::uint32_t ds_offset,
                             std::string_view kind) const;

    std::optional<std::uint32_t> text_table(std::uint32_t reference) const;
    std::optional<std::uint32_t> text_window(std::uint32_t reference) const;

private:
    std::span<const std::uint8_t> image_;
    const ExeLayout* layout_;
};

} // namespace vlm::formats
