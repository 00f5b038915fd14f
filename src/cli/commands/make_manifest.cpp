/*
 * Turns a copy of the game (a folder, disc or set of floppy images) into the text of an edition
 * manifest: the file list with kinds, sizes and SHA-256 sums, plus sums of a disc's audio tracks.
 * Options are checked first, because hashing can run for minutes; then the source is opened, the
 * edition's header fields are settled, and the files are hashed in one pass. The install prefix
 * and medium must be known before that pass, since both decide how a file is classified. The
 * finished text is parsed once more before it goes to the output file or standard output.
 */
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/common.hpp>
#include <vlm/cli/interrupts.hpp>
#include <vlm/cli/progress.hpp>
#include <vlm/content/edition.hpp>
#include <vlm/content/identify.hpp>
#include <vlm/content/source.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/disc_image.hpp>

namespace {

using namespace vlm;

constexpr std::string_view usage_text = "usage: make-manifest <source> <edition-id> --name <text> --language <xx>\n"
                                        "                     [--medium cd|floppy] [--priority <n>]\n"
                                        "                     [--install-prefix <dir>] [--exe <path>] [--out <file>]\n";

// Divides by 1024 * 1024, so 1,572,864 bytes show as 1.5.
double megabytes(std::uint64_t bytes) {
    return static_cast<double>(bytes) / 1'048'576.0;
}

// Compares in upper case only, and expects the name without its first folder, as is_extra_file
// cuts it.
bool is_setup_file(std::string_view name) {
    return name == "DINSTALL.EXE" || name == "UNPAK.EXE" || name == "INSTALL.BAT" || name == "PAKINST.BAT" ||
           name == "VER" || (name.size() > 3 && (name.ends_with(".PIF") || name.ends_with(".ICO")));
}

// Matches MAP, two digits, a slash and at least one more character: MAP07/X passes, MAP7/X and a
// bare MAP07/ do not. The size test comes first because it makes the indexes 3 to 5 valid.
bool is_map_file(std::string_view path) {
    return path.size() > 6 && path.starts_with("MAP") && path[3] >= '0' && path[3] <= '9' && path[4] >= '0' &&
           path[4] <= '9' && path[5] == '/';
}

// Two kinds of test: folder and extension tests look at the whole path, name tests at what follows
// the first slash. HD/README.TXT is therefore seen as README.TXT, while A/B/README.TXT becomes
// B/README.TXT and does not match by name.
bool is_extra_file(std::string_view path) {
    if (path.size() > 4 && path.starts_with("DEMO/")) return true;
    if (path.size() > 3 && (path.starts_with("VFW/") || path.ends_with(".AVI") || path.ends_with(".WRI"))) return true;
    const std::size_t slash = path.find('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "INSTALL.EXE" || name == "INSTALL.OPT" || name == "WINSTALL.EXE" || name == "HD_PRE_I.PCX") return true;
    if (is_setup_file(name)) return true;
    return (name.size() > 5 && name.starts_with("README")) ||
           (name.size() > 7 && (name.starts_with("LIESMICH") || name.starts_with("LISEZMOI")));
}

// The order of the tests decides the kind. With the prefix HD/, the file HD/README.TXT is game on
// a CD, where the prefix is asked first, but extra on a floppy, where the extras are asked first.
// Without a prefix, what remains is game on a floppy and media on a CD.
content::FileKind classify_file(std::string_view path, std::string_view prefix, bool cd) {
    using content::FileKind;
    if (is_map_file(path)) return FileKind::map;
    if (!cd && is_extra_file(path)) return FileKind::extra;
    if (!prefix.empty()) {
        if (path.starts_with(prefix)) return FileKind::game;
    } else if (!cd) {
        return FileKind::game;
    }
    // A floppy file gets here only when it lies outside the prefix and is no extra, so it becomes
    // media.
    return is_extra_file(path) ? FileKind::extra : FileKind::media;
}

int usage_error(std::string_view message) {
    VLM_LOG("cli", error, "make-manifest: {}", message);
    cli::write_text(stderr, usage_text);
    return 2;
}

// Exit status: 2 for a wrong command line, 1 for a refused medium or output, 3 when the program
// file is not in the source, 0 on success.
int run_command(const cli::Context& context) {
    static constexpr std::array<std::string_view, 7> value_options = {
        "--name", "--language", "--medium", "--priority", "--install-prefix", "--exe", "--out"};
    std::string error;
    const auto args = cli::parse_args(context.args, value_options, {}, error);
    if (!args || args->positionals.size() < 2 || !args->value("--name") || !args->value("--language"))
        return usage_error(error.empty() ? "missing arguments" : error);
    // Checked before the source is read, which can take minutes.
    if (const std::string empty = cli::empty_path_error(args->value("--out"), "--out", "file"); !empty.empty())
        return usage_error(empty);
    // The default comes from a fresh Edition, so it is kept in one place. The limits are those of
    // int32, which makes the later narrowing cast lossless.
    const auto priority =
        cli::number_option(*args, "--priority", std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max(), content::Edition().priority, error);
    if (!priority) return usage_error(error);
    const std::string language = *args->value("--language");
    const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    // The length is tested before the two letters are indexed. Capitals fail too: de passes, DE
    // and deu do not.
    if (language.size() != 2 || !letter(language[0]) || !letter(language[1]))
        return usage_error(
            fmt::format("--language '{}' must be a two-letter code such as en or de", log::printable(language, 1024)));
    // The name goes onto standard output and into a manifest line as it stands.
    const std::string name = *args->value("--name");
    if (const std::string_view problem = content::edition_name_problem(name); !problem.empty())
        return usage_error(fmt::format("--name '{}' holds {}; an edition's name is printable text on one line",
                                       log::printable(name, 1024), problem));
    // The manifest's reader takes only these two; refused before the source is hashed, which can
    // take minutes, with the exit status of a manifest that fails its check.
    if (const auto medium = args->value("--medium"); medium && *medium != "cd" && *medium != "floppy") {
        VLM_LOG("cli", error, "make-manifest: --medium '{}' must be 'cd' or 'floppy'", log::printable(*medium, 1024));
        return 1;
    }
    const auto& positionals = args->positionals;
    VLM_LOG_SCOPE("MakeManifest", "source={} id={}", positionals.front(), positionals.back());
    // A manifest written over a file it describes, or into the folder it lists, would change the
    // user's copy of the game; refused before the source is read.
    if (const auto out = args->value("--out")) {
        std::vector<std::filesystem::path> sources;
        // The last positional is the edition id, so the loop stops one short: for disk1 disk2
        // my-id it takes indexes 0 and 1.
        for (std::size_t i = 0; i + 1 < positionals.size(); ++i)
            sources.push_back(cli::utf8_path(positionals[i]));
        if (cli::is_in_sources(cli::utf8_path(*out), sources)) {
            VLM_LOG("cli", error, "make-manifest: cannot write '{}': it would be written into the source being read",
                    log::printable(*out, 1024));
            return 1;
        }
    }

    std::unique_ptr<content::Source> source;
    // Two positionals mean one source of whatever sort open_source finds. More than two mean a set
    // of floppy images, passed on in command line order.
    if (positionals.size() == 2) {
        source = content::open_source(cli::utf8_path(positionals.front()));
    } else {
        std::vector<std::filesystem::path> images;
        for (std::size_t i = 0; i + 1 < positionals.size(); ++i) {
            if (!content::is_floppy_image(cli::utf8_path(positionals[i]))) {
                VLM_LOG("cli", error, "make-manifest: several sources must all be floppy disk images; '{}' is not",
                        log::printable(positionals[i], 1024));
                return 2;
            }
            images.push_back(cli::utf8_path(positionals[i]));
        }
        source = content::open_floppy_source(images);
    }

    content::Edition edition;
    edition.id = positionals.back();
    edition.name = name;
    edition.language = language;
    // A given --medium wins over what the source looks like, and through the cd flag below it also
    // changes how files are classified.
    edition.medium = args->value("--medium").value_or(source->disc() ? "cd" : "floppy");
    edition.priority = static_cast<std::int32_t>(*priority);
    edition.status = content::EditionStatus::full;
    if (const auto prefix = args->value("--install-prefix")) {
        const std::string normal = content::normalize_manifest_path(*prefix);
        // The slash keeps a prefix HD from also matching HDX/FILE. A prefix that normalizes to
        // nothing stays empty and also skips the HD/ detection below.
        edition.install_prefix = normal.empty() ? std::string() : normal + "/";
    } else if (source->find("HD/_.EXE")) {
        edition.install_prefix = "HD/";
    }
    edition.exe = content::normalize_manifest_path(args->value("--exe").value_or(edition.install_prefix + "_.EXE"));
    const content::SourceFile* exe = source->find(edition.exe);
    if (!exe) {
        VLM_LOG("cli", error, "make-manifest: EXE '{}' not found in {}{}", log::printable(edition.exe, 1024),
                source->name(), args->value("--exe") ? "" : " (use --exe)");
        return 3;
    }

    const bool cd = edition.medium == "cd";
    // Summed up before hashing so that the progress line has its total from the start.
    std::uint64_t to_hash = 0;
    for (const content::SourceFile& file : source->files())
        to_hash += file.size;
    cli::ProgressLine progress;
    std::uint64_t hashed = 0;
    // Receives the bytes since the last call and adds them up over all files, unlike the audio
    // callback below, which is given a running position.
    const auto count_hashed = [&](std::uint64_t bytes) {
        hashed += bytes;
        progress.update([&] {
            return fmt::format("make-manifest: hashed {:.1f} of {:.1f} MB", megabytes(hashed), megabytes(to_hash));
        });
    };
    std::uint64_t total = 0;
    for (const content::SourceFile& file : source->files()) {
        content::ManifestFile entry{file.path, classify_file(file.path, edition.install_prefix, cd), file.size,
                                    source->sha256(file, count_hashed)};
        VLM_LOG("cli", debug, "{} {} {} {}", content::file_kind_name(entry.kind), entry.size, entry.sha256,
                log::printable(entry.path, 1024));
        total += file.size;
        // The program file's size and sum are picked up in passing, so it is not hashed a second
        // time.
        if (file.path == exe->path) {
            edition.exe_size = entry.size;
            edition.exe_sha256 = entry.sha256;
        }
        // Must stay last in the loop body: the entry is emptied by the move.
        edition.files.push_back(std::move(entry));
    }

    if (const formats::DiscImage* disc = source->disc()) {
        for (const formats::Track& track : disc->tracks()) {
            if (track.mode != formats::TrackMode::audio) continue;
            const auto audio_progress = [&](std::string_view, std::string_view, std::uint64_t done,
                                            std::uint64_t length) {
                progress.update([&] {
                    return fmt::format("make-manifest: audio track {}: {:.1f} of {:.1f} MB", track.number,
                                       megabytes(done), megabytes(length));
                });
            };
            // Only audio tracks are listed here; the files of a data track are already covered by
            // the loop above.
            edition.audio.push_back(
                {track.number, track.length, content::detail::audio_pcm_sha256(*disc, track, audio_progress)});
        }
    }
    progress.clear();

    const std::string text = content::write_edition_manifest(edition);
    // The result is dropped; the call is there to put the text through the manifest reader before
    // anything is written.
    content::parse_edition_manifest(text, "generated manifest");
    VLM_LOG("cli", info, "manifest {}: {} files ({} bytes), {} audio tracks, exe {} {}", edition.id,
            edition.files.size(), total, edition.audio.size(), edition.exe_size, edition.exe_sha256);

    if (const auto out = args->value("--out")) {
        if (const std::string problem = cli::write_whole_file(cli::utf8_path(*out), text); !problem.empty()) {
            VLM_LOG("cli", error, "make-manifest: cannot write '{}': {}", log::printable(*out, 1024), problem);
            return 1;
        }
        return 0;
    }
    cli::write_stdout(text);
    return 0;
}

int run(const cli::Context& context) {
    return cli::run_interruptible("make-manifest", context, run_command);
}

const cli::CommandRegistration
    registration({"make-manifest", "<source> <edition-id> --name <text> --language <xx> [...]",
                  "write an edition manifest (file names, sizes, SHA-256)", run, usage_text});

} // namespace
