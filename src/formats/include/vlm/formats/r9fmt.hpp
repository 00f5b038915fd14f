#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::formats {

/// What a record's code letter draws or defines; it fixes the shape of the record's line.
enum class FmtClass : std::uint8_t {
    button = 0,    ///< A B C b c: 4 numbers and a text
    panel = 1,     ///< D E d e: 4 numbers and a text
    tile_box = 2,  ///< I J: any number of numbers
    line = 3,      ///< L l: 6 numbers
    hit_area = 4,  ///< M: 4 numbers
    point = 5,     ///< P: 3 numbers
    label = 6,     ///< 0 1 5 6 7: 2 numbers and a text
    label_alt = 7, ///< 3 4: 2 numbers and a text
    unknown = 8,   ///< every other byte, and damaged lines
};

/// The class of a code byte; case matters ("a" is unknown, "b" a button).
FmtClass fmt_code_class(char code);

/// One line of a window description. Texts are bytes of the game's code page.
struct FmtRecord {
    char code = 0;
    FmtClass kind = FmtClass::unknown;
    std::vector<std::int32_t> numbers;
    std::string text;
    std::string raw;          ///< the line without its line end and leading or trailing CR and SUB bytes
    std::string error;        ///< why a damaged line could not be parsed; empty for a sound one
    std::uint64_t offset = 0; ///< file offset of the line
};

/// A window, opened in the file by "@NNN,WWW,HHH,".
struct FmtWindow {
    std::int32_t number = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t offset = 0; ///< file offset of the window's "@"
    std::vector<FmtRecord> records;
};

/// What `R9Fmt::window` throws for a position the file does not hold. A FormatError like every
/// other fault of the file, so that each catch of those takes it; a caller that can go on without
/// the window tells it apart.
class FmtWindowMissing : public FormatError {
public:
    FmtWindowMissing(std::uint64_t window, std::uint64_t count);
    std::uint64_t window() const { return window_; }
    std::uint64_t count() const { return count_; }

private:
    std::uint64_t window_;
    std::uint64_t count_;
};

/// Every window of a window-description file, in file order; windows are addressed by position.
struct R9Fmt {
    std::vector<FmtWindow> windows;

    const FmtWindow& window(std::uint64_t index) const;
    std::uint64_t record_count() const;
};

/// The largest window-description file that is read, hundreds of times the size of the game's
/// own; a larger one is refused by its size before anything of it is read.
inline constexpr std::uint64_t max_r9fmt_bytes = 16ull << 20;

/// Reads a window-description file. Damaged record lines do not fail the file: they are kept
/// raw with the reason, so an edited file still gives every window it holds. Throws FormatError
/// only for a file without windows or a window whose header is not "@NNN,WWW,HHH,".
R9Fmt read_r9fmt(const ByteSource& source);

} // namespace vlm::formats
