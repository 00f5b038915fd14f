/*
 * Implements the asset command, which either describes a picture, palette or sound file or
 * converts it to PNG or WAV. The entry point parses the command line, opens the file and settles
 * its kind once; that kind then selects the reader, both for the report and for the conversion.
 * Both paths read their input before they print or write the result. A FormatError thrown on the
 * way ends up in the entry point, which logs it and returns 1, the code also used for files that
 * cannot be used or written. A command line that cannot be carried out returns 2.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/interrupts.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/formats/picture.hpp>
#include <vlm/formats/png.hpp>
#include <vlm/formats/voc.hpp>
#include <vlm/formats/wav.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::formats::ByteSource;
using vlm::formats::Palette;

// What the content or extension of a file was found to be. A new kind needs a case in detect_kind,
// kind_name, info and export_asset; without one in info, the report would have no details, and
// without one in export_asset, nothing would be set for the writer.
enum class Kind { image256, lbm, pal, col, voc, unrecognised };

// Shown on stderr by run for wrong arguments and also handed to the registration at the end.
constexpr std::string_view usage_text = "usage: asset info <file>\n"
                                        "       asset export <file> --out <file.png|file.wav>\n"
                                        "                    [--palette <file.PAL|file.COL> [--bank N]]\n"
                                        "  info       the file's kind and what its header says\n"
                                        "  export     a picture or palette as PNG, a sound as WAV\n"
                                        "  --palette  the colours of a picture (default: its own, else a grey ramp)\n"
                                        "  --bank     the bank of a .COL palette (default 0)\n"
                                        "  file types (extension + magic): .256, .LBM, .PAL, .COL, .VOC, .CD (speech,\n"
                                        "  Creative Voice)\n";

// The names given to the registration. run compares the action with its own literals, so a new
// action has to be added in both places.
constexpr vlm::cli::Action actions[] = {{"info"}, {"export"}};

// The text appears in the info report and inside the export error about the --out extension. The
// default branch answers for unrecognised, and would also hide a new kind that was given no name
// here.
std::string_view kind_name(Kind kind) {
    switch (kind) {
    case Kind::image256:
        return ".256 picture";
    case Kind::lbm:
        return "IFF picture (LBM)";
    case Kind::pal:
        return ".PAL palette (8-bit RGB)";
    case Kind::col:
        return ".COL palette banks (6-bit VGA)";
    case Kind::voc:
        return "Creative Voice sound";
    default:
        return "unknown";
    }
}

// Returns the extension with its dot, or an empty string if there is none: "SKY.PAL" gives ".pal".
// ASCII letters alone are changed, independent of the locale; the comparisons in this command
// expect lower case.
std::string lower_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Content is tested before the name, so a file that starts with FORM is an lbm even if it is
// called x.pal. The .lbm and .voc extensions are not consulted: without their magic such files
// stay unrecognised. The extension must already be in lower case.
Kind detect_kind(const ByteSource& source, const std::string& extension) {
    std::uint8_t head[20] = {};
    // A file shorter than the buffer is read as far as it goes. An empty one gives got = 0, fails
    // both magic tests and is judged by its extension.
    const std::uint64_t got = std::min<std::uint64_t>(source.size(), sizeof head);
    source.read_at(0, std::span(head, static_cast<std::size_t>(got)));
    // The signature text is 19 characters long, so at least 19 bytes must have been read before
    // the comparison means anything.
    if (got >= 19 && std::equal(head, head + 19, "Creative Voice File")) return Kind::voc;
    if (got >= 4 && std::equal(head, head + 4, "FORM")) return Kind::lbm;
    if (extension == ".256") return Kind::image256;
    if (extension == ".pal") return Kind::pal;
    if (extension == ".col") return Kind::col;
    return Kind::unrecognised;
}

// Shows the two ends of the palette, entries 0 and 255, as two hex digits per channel.
std::string colours_text(const Palette& palette) {
    const auto a = palette.entry(0);
    const auto b = palette.entry(255);
    return fmt::format("  colour 0 = #{:02x}{:02x}{:02x}, colour 255 = #{:02x}{:02x}{:02x}\n", a[0], a[1], a[2], b[0],
                       b[1], b[2]);
}

// Builds the report as a common head plus details for the kind. Returns 0 after a full report and
// 1 for an unrecognised file. Exceptions from the readers are not caught here but in run.
int info(const ByteSource& source, Kind kind) {
    const std::string head = fmt::format("{}\n  type: {}\n  size: {} bytes\n", vlm::log::printable(source.name(), 1024),
                                         kind_name(kind), source.size());
    // The file is read whole before anything is printed: a reader's failure leaves no half report.
    std::string details;
    switch (kind) {
    case Kind::image256: {
        const auto picture = vlm::formats::read_256_header(source);
        // The name field is padded with NULs; whatever it holds reaches the terminal escaped.
        const std::string_view name = std::string_view(picture.name).substr(0, picture.name.find('\0'));
        details = fmt::format("  name: '{}'\n  flags: 0x{:04x}\n  dimensions: {} x {}\n  trailing bytes: {}\n",
                              vlm::log::printable(name), picture.flags, picture.image.width, picture.image.height,
                              picture.trailing);
        break;
    }
    case Kind::lbm: {
        const auto picture = vlm::formats::read_lbm(source);
        details = fmt::format("  form: '{}'\n  dimensions: {} x {}\n  planes: {}\n  masking: {}\n  "
                              "compression: {}\n  palette entries: {}\n",
                              picture.form, picture.image.width, picture.image.height, picture.planes, picture.masking,
                              picture.compression, picture.colours);
        break;
    }
    case Kind::pal:
        details = colours_text(vlm::formats::read_pal(source));
        break;
    case Kind::col: {
        const auto banks = vlm::formats::read_col(source);
        details = fmt::format("  banks: {}\n", banks.count()) + colours_text(banks.bank(0));
        break;
    }
    case Kind::voc: {
        const auto voc = vlm::formats::read_voc(source);
        // The map keeps the block types sorted, so the list comes out in ascending order of type
        // whatever their order in the file. Blocks of type 1, 1 and 0 print as " 1x0 2x1".
        std::map<int, std::uint64_t> counts;
        for (const auto& block : voc.blocks)
            ++counts[block.type];
        std::string blocks;
        for (const auto& [type, count] : counts)
            blocks += fmt::format(" {}x{}", count, type);
        const auto& sound = voc.sound;
        // The sample count covers all channels together, hence the division by both channels and
        // rate: 22050 samples in 2 channels at 11025 Hz last 1.00 s. The cast comes first so that
        // the divisions are not done in integers.
        const double seconds = static_cast<double>(sound.samples.size()) / sound.channels / sound.rate;
        // The high byte of the version is the major number and the low byte the minor one, both in
        // decimal: 0x010A prints as 1.10.
        details = fmt::format("  version: {}.{}\n  blocks (count x type):{}\n  sample rate: {} Hz\n"
                              "  channels: {}\n  samples: {} ({:.2f} s)\n  text: '{}'\n",
                              voc.version >> 8, voc.version & 0xFF, blocks, sound.rate, sound.channels,
                              sound.samples.size(), seconds, vlm::log::printable(voc.text));
        break;
    }
    case Kind::unrecognised:
        // The type is the answer here: printed, with the refusal.
        vlm::cli::write_stdout(head);
        VLM_LOG("cli", error, "asset info: '{}' is not a recognised asset type",
                vlm::log::printable(source.name(), 1024));
        return 1;
    }
    vlm::cli::write_stdout(head + details);
    return 0;
}

// Chooses the reader by extension alone. The bank matters for a .COL file and is ignored for a
// .PAL file. An empty result means a wrong extension, already logged, which the caller turns into
// exit code 2; a FormatError from a reader passes through to run and gives 1 instead.
std::optional<Palette> load_palette(const std::string& path, std::uint64_t bank) {
    const vlm::formats::FileSource source(path);
    const std::string extension = lower_extension(path);
    if (extension == ".pal") return vlm::formats::read_pal(source);
    if (extension == ".col") return vlm::formats::read_col(source).bank(bank);
    VLM_LOG("cli", error, "asset export: palette '{}' must be a .PAL or .COL file", vlm::log::printable(path, 1024));
    return std::nullopt;
}

/// The 16 x 16 blocks of 8 x 8 pixels that show a palette, entry 0 in the top left corner.
vlm::formats::IndexedImage swatch_sheet() {
    vlm::formats::IndexedImage sheet{128, 128, std::vector<std::uint8_t>(128 * 128)};
    // Dividing by 8 turns a pixel position into a block position, with 16 blocks to a row: x = 20,
    // y = 9 lies in column 2 of row 1 and gets entry 18. The last block gives 15 * 16 + 15 = 255,
    // so the cast to a byte loses nothing.
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 128; ++x)
            sheet.pixels[y * 128 + x] = static_cast<std::uint8_t>((y / 8) * 16 + x / 8);
    return sheet;
}

// Works in a fixed order: arguments and palette, then the output path, then the asset itself, and
// last the folders and the file. A new check belongs before the folders are made, so that a
// refusal leaves nothing on disk.
int export_asset(const ByteSource& source, Kind kind, const vlm::cli::ParsedArgs& args, std::uint64_t bank) {
    const auto out = args.value("--out");
    if (!out) {
        VLM_LOG("cli", error, "asset export: --out is required");
        return 2;
    }
    const fs::path out_path(*out);
    const std::string out_extension = lower_extension(out_path);

    // Stays empty without --palette, and that emptiness is what later selects the picture's own
    // colours or the grey ramp. A .PAL or .COL asset replaces whatever was loaded here with its
    // own colours.
    std::optional<Palette> palette;
    if (const auto path = args.value("--palette")) {
        palette = load_palette(*path, bank);
        if (!palette) return 2;
    }

    if (kind == Kind::unrecognised) {
        VLM_LOG("cli", error, "asset export: '{}' is not a recognised asset type",
                vlm::log::printable(source.name(), 1024));
        return 1;
    }
    // Unrecognised files have already returned, so the kinds left besides voc all become pictures.
    // The comparison uses the lowered extension, so OUT.PNG is accepted.
    const std::string_view needed = kind == Kind::voc ? ".wav" : ".png";
    if (out_extension != needed) {
        VLM_LOG("cli", error, "asset export: a {} needs --out <file{}>, got '{}'", kind_name(kind), needed,
                vlm::log::printable(*out, 1024));
        return 2;
    }
    // Written over the asset or its palette, also through a link, the copy would replace the
    // user's file it is made from.
    std::vector<fs::path> inputs{fs::path(source.name())};
    if (const auto path = args.value("--palette")) inputs.emplace_back(*path);
    if (vlm::cli::is_in_sources(out_path, inputs)) {
        VLM_LOG("cli", error, "asset export: cannot write '{}': it is a file being read",
                vlm::log::printable(*out, 1024));
        return 1;
    }
    // A name the system refuses would stop the folders part way, below those already made.
    if (const std::error_code too_long = vlm::os::path_room(out_path)) {
        VLM_LOG("cli", error, "asset export: cannot write '{}': {}", vlm::log::printable(*out, 1024),
                too_long.message());
        return 1;
    }
    // The input is read whole before anything is written, so that a refused one leaves no folder.
    std::optional<vlm::formats::IndexedImage> image;
    // After the switch either sound is set, or both image and palette are. The writer below tests
    // sound alone and dereferences the other two unchecked, so a new case must keep to this.
    std::optional<vlm::formats::PcmSound> sound;
    switch (kind) {
    case Kind::image256: {
        if (!palette) {
            VLM_LOG("cli", warn, "{}: no --palette given, using a greyscale ramp (colours are wrong)",
                    vlm::log::printable(source.name(), 1024));
            palette = vlm::formats::grey_palette();
        }
        image = vlm::formats::read_256(source).image;
        break;
    }
    case Kind::lbm: {
        // Not const, because the pixels are moved out of it further down.
        auto picture = vlm::formats::read_lbm(source);
        // A picture without colours of its own is shown on the grey ramp, as a .256 file is.
        if (!palette && picture.colours == 0) {
            VLM_LOG("cli", warn, "{}: no colour map and no --palette given, using a greyscale ramp (colours are wrong)",
                    vlm::log::printable(source.name(), 1024));
            palette = vlm::formats::grey_palette();
        }
        // Third in the order of choice: a palette from --palette wins, then the grey ramp if the
        // picture has no colours, and otherwise the picture's own palette is used.
        if (!palette) palette = picture.palette;
        image = std::move(picture.image);
        break;
    }
    case Kind::pal:
        image = swatch_sheet();
        palette = vlm::formats::read_pal(source);
        break;
    case Kind::col:
        image = swatch_sheet();
        // The same --bank number selects the bank here and in a .COL file given through --palette.
        palette = vlm::formats::read_col(source).bank(bank);
        break;
    case Kind::voc:
        sound = vlm::formats::read_voc(source).sound;
        break;
    case Kind::unrecognised:
        break;
    }
    const vlm::cli::MadeFolders made(out_path.parent_path());
    try {
        // Creation is inside the try block so that a failure half way through also reaches remove.
        made.create();
        vlm::cli::write_interruptible([&] {
            if (sound)
                vlm::formats::write_wav_file(out_path, *sound);
            else
                vlm::formats::write_indexed_png(out_path, *image, *palette);
            return 0;
        });
    } catch (const fs::filesystem_error& e) {
        made.remove();
        VLM_LOG("cli", error, "asset export: cannot create the folder {}: {}",
                vlm::log::printable(vlm::log::to_utf8(e.path1()), 1024), e.code().message());
        return 1;
    } catch (...) {
        // Any other failure, such as an error while writing, also gives the folders back before it
        // travels on. run handles it if it is a FormatError; other types leave the command.
        made.remove();
        throw;
    }
    VLM_LOG("cli", info, "wrote {}", vlm::log::printable(*out, 1024));
    return 0;
}

int run(const vlm::cli::Context& context) {
    static constexpr std::string_view value_options[] = {"--out", "--palette", "--bank"};
    std::string error;
    const auto args = vlm::cli::parse_args(context.args, value_options, {}, error);
    // A parse failure brings its own message in error. If parsing succeeded but there are not
    // exactly two positionals, error is empty and the general text takes its place.
    if (!args || args->positionals.size() != 2) {
        VLM_LOG("cli", error, "asset: {}", error.empty() ? "expected an action and a file" : error);
        vlm::cli::write_text(stderr, usage_text);
        return 2;
    }
    const std::string& action = args->positionals[0];
    const std::string& file = args->positionals[1];
    VLM_LOG_SCOPE("AssetCommand", "action={} file={}", vlm::log::printable(action, 64),
                  vlm::log::printable(file, 1024));
    if (action != "info" && action != "export") {
        VLM_LOG("cli", error, "asset: unknown action '{}'", vlm::log::printable(action, 64));
        vlm::cli::write_text(stderr, usage_text);
        return 2;
    }
    // Parsed before the action is chosen, so an invalid --bank is refused with 2 even for info,
    // which does not use the number.
    const auto bank = vlm::cli::number_option(*args, "--bank", 0, 0xFFFF'FFFF, 0, error);
    if (!bank) {
        VLM_LOG("cli", error, "asset {}: {}", action, error);
        return 2;
    }
    try {
        const vlm::formats::FileSource source(file);
        const Kind kind = detect_kind(source, lower_extension(file));
        // The action was checked above, so anything but info is export here. The source lives
        // until the chosen function returns, as both take it by reference.
        return action == "info" ? info(source, kind)
                                : export_asset(source, kind, *args, static_cast<std::uint64_t>(*bank));
    } catch (const vlm::formats::FormatError& e) {
        VLM_LOG("cli", error, "asset {}: {}", action, vlm::log::printable(e.what(), 4096));
        return 1;
    }
}

// Does its work by being constructed at program start; nothing else in the code refers to it. It
// ties the command name to run.
const vlm::cli::CommandRegistration
    registration({"asset", "info|export <file> [--out <png|wav>] [--palette <file>] [--bank N]",
                  "inspect or convert original images, palettes and sounds", &run, usage_text, actions});

} // namespace
