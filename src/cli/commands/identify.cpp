/*
 * Runs the command that names the edition on one source and reports how its files and audio tracks
 * compare with the manifests. Control passes from the registration object to run and on to
 * run_command, which parses the words, loads the manifests, opens the source and hands both to the
 * library. The resulting Identification is then written as JSON by print_json or as text by the
 * library's report. Its verdict also becomes the exit code, so a script need not read the output.
 */
#include <array>
#include <string>
#include <string_view>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/common.hpp>
#include <vlm/cli/interrupts.hpp>
#include <vlm/content/identify.hpp>
#include <vlm/content/json_writer.hpp>
#include <vlm/content/source.hpp>
#include <vlm/core/log.hpp>

namespace {

using namespace vlm;

/// `given` is the source as the user named it; the source's own name is a display text, escaped and cut.
std::string print_json(const content::Identification& id, std::string_view given) {
    content::JsonWriter json(true);
    json.begin_object();
    json.key("source").value(given);
    json.key("type").value(id.source->type());
    // The key is written even when no edition matched; its value is then an empty string, so
    // readers can rely on the field being there.
    json.key("edition").value(id.edition ? std::string_view(id.edition->id) : std::string_view());
    json.key("exe_match").value(id.exe_match);
    json.key("installed_layout").value(id.installed_layout);
    json.key("root").value(id.root);
    json.key("exe").value(id.exe);
    json.key("exe_sha256").value(id.exe_sha256);
    json.key("complete").value(id.complete());
    json.key("ok").value(id.count(content::FileStatus::ok, false));

    // This list and the next are separate passes over id.files, so both keep its order. A file
    // whose status is ok shows up in neither, only in the count above.
    json.key("missing").begin_array();
    for (const content::FileCheck& c : id.files) {
        if (c.status != content::FileStatus::missing) continue;
        json.begin_object();
        json.key("path").value(c.file->path);
        json.key("kind").value(content::file_kind_name(c.file->kind));
        // A missing file of kind extra is still listed, but with needed set to false, so a reader
        // can tell it from the others.
        json.key("needed").value(c.file->kind != content::FileKind::extra);
        json.end_object();
    }
    json.end_array();

    json.key("different").begin_array();
    for (const content::FileCheck& c : id.files) {
        if (c.status != content::FileStatus::different) continue;
        json.begin_object();
        json.key("path").value(c.file->path);
        // The entry found on the source is read only after the status filter; the list of missing
        // files uses the expected entry alone.
        json.key("size").value(c.found->size);
        json.key("expected_size").value(c.file->size);
        json.key("sha256").value(c.sha256);
        json.key("expected_sha256").value(c.file->sha256);
        json.end_object();
    }
    json.end_array();

    json.key("unknown").begin_array();
    for (const std::string& path : id.unknown)
        json.value(path);
    json.end_array();

    json.key("audio").begin_array();
    for (const content::TrackCheck& t : id.audio) {
        json.begin_object();
        json.key("track").value(t.expected->track);
        json.key("status").value(content::audio_status_name(t.status));
        json.key("sectors").value(t.sectors);
        json.key("expected_sectors").value(t.expected->sectors);
        json.end_object();
    }
    json.end_array();
    json.end_object();
    return json.text + "\n";
}

// Of the exceptions thrown here, only a ContentError from open_source is turned into an exit code.
// One thrown while loading the manifests or identifying leaves through run.
int run_command(const cli::Context& context) {
    static constexpr std::array<std::string_view, 1> value_options = {"--editions"};
    static constexpr std::array<std::string_view, 2> flags = {"--json", "--no-audio"};
    std::string error;
    const auto args = cli::parse_args(context.args, value_options, flags, error);
    // The test for null comes first, so a failed parse is never dereferenced. Two sources parse
    // without an error text but give two positionals, and then the message about the count is
    // filled in.
    if (!args || args->positionals.size() != 1) {
        if (error.empty()) error = "expected exactly one source";
        VLM_LOG("cli", error,
                "identify: {} (usage: identify <source> [--json] [--no-audio] [--editions <dir>]; the manifests in "
                "<dir> are its files named *.tsv)",
                error);
        return 2;
    }
    // The manifests are loaded before the source is opened, so a failure here ends the command
    // without touching a drive or image.
    const content::EditionDb editions = cli::edition_db_from_args(*args);
    // Declared outside the try block so that the source lives until the report is written;
    // print_json still reads id.source.
    std::unique_ptr<content::Source> source;
    try {
        source = content::open_source(cli::utf8_path(args->positionals.front()));
    } catch (const content::ContentError& e) {
        VLM_LOG("cli", error, "identify: {}", log::printable(e.what(), 4096));
        return 3;
    }
    content::IdentifyOptions options;
    options.check_audio = !args->has("--no-audio");
    const content::Identification id = content::identify(*source, editions, options);
    cli::write_stdout(args->has("--json") ? print_json(id, args->positionals.front())
                                          : content::identification_report(id, 20));
    // This is the same test as the JSON field "complete", so output and exit code agree.
    return id.complete() ? 0 : 3;
}

int run(const cli::Context& context) {
    return cli::run_interruptible("identify", context, run_command);
}

constexpr std::string_view help_text =
    "usage: identify <source> [--json] [--no-audio] [--editions <dir>]\n"
    "  names the edition on <source> (a CD image, drive, floppy image or folder) and\n"
    "  checks its files and its CD audio tracks\n"
    "  --json      the result as JSON\n"
    "  --no-audio  do not check the audio tracks\n"
    "  --editions  also the manifests in <dir>: its files named *.tsv\n"
    "  exit codes: 0 a known and complete edition, 2 usage, 3 not recognised or\n"
    "  incomplete\n";

const cli::CommandRegistration registration({"identify", "<source> [--json] [--no-audio] [--editions <dir>]",
                                             "name the edition of a CD image/drive/folder; exit 3 if unknown or "
                                             "incomplete",
                                             run, help_text});

} // namespace
