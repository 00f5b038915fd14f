/*
 * Turns the command line into ImportOptions, runs either a probe or an import, and reports the
 * outcome. While the library works it calls back through options.events, options.progress and
 * options.copied_bytes, which feed the JSON log, standard output and a live line on standard
 * error. These callbacks share ownership of the reporters and the log file, so both last as long
 * as a callback does. The order in run matters: the options are checked and the manifests read
 * before the log is opened, and the callbacks are set before the library is called. The exit code
 * comes from the result's status, from a failed log, or from the signal that stopped the run.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/common.hpp>
#include <vlm/cli/progress.hpp>
#include <vlm/content/import.hpp>
#include <vlm/content/json_writer.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/log_defaults.hpp>
#include <vlm/core/os.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/disc_image.hpp>
#include <vlm/formats/open_disc_image.hpp>

#include <fmt/format.h>

namespace {

using namespace vlm;

constexpr std::string_view usage_text =
    "usage: import --source <cd image|floppy image(s)|drive|folder> [--source ...]\n"
    "              --target <dir> [--silent] [--json-log <file>] [--json-progress]\n"
    "              [--no-audio] [--force] [--flac-level 0-8] [--editions <dir>]\n"
    "       import --probe --source <src> [--source ...] [--silent | --json-progress]\n"
    "              [--editions <dir>]\n"
    "the manifests in --editions <dir> are its files named *.tsv\n"
    "exit codes: 0 ok, 1 error, 2 usage, 3 source not recognised/incomplete/modified\n";

constexpr std::uint64_t mib = 1'048'576;

// An empty total counts as finished, which also avoids a division by zero. The division rounds
// down, so 999 of 1000 gives 99, and 100 appears only once done has reached total. The product
// must fit in 64 bits.
std::int32_t percent_of(std::uint64_t done, std::uint64_t total) {
    return total == 0 ? 100 : static_cast<std::int32_t>(done * 100 / total);
}

/// On a terminal, the line on standard error that shows the stage and the bytes copied so far, also
/// while one large file is copied. The copying threads report their bytes at once.
struct TerminalProgress {
    // Guards all the fields below. The public methods take it and then call show, which must not
    // lock it again because std::mutex is not recursive.
    std::mutex mutex;
    cli::ProgressLine line;
    std::string stage;
    std::string item;
    std::int32_t percent = 0;
    // A running sum over the whole run; a change of stage does not reset it.
    std::uint64_t copied = 0;

    void stage_progress(std::string_view new_stage, std::string_view new_item, std::uint64_t done,
                        std::uint64_t total) {
        const std::lock_guard lock(mutex);
        stage = new_stage;
        item = new_item;
        percent = percent_of(done, total);
        show();
    }
    // The argument is the number of bytes added since the last call, not a total.
    void copied_bytes(std::uint64_t bytes) {
        const std::lock_guard lock(mutex);
        copied += bytes;
        show();
    }
    // Removes only the visible line. The stage, item and sums stay, so the next update can draw it
    // again.
    void clear() {
        const std::lock_guard lock(mutex);
        line.clear();
    }

private:
    // Call it with the mutex held. The megabytes round down: 1,572,864 bytes show as 1 MB.
    void show() {
        line.update([&] {
            return fmt::format("import: {} {} % ({} MB copied) {}", stage, percent, copied / mib,
                               log::printable(item, 200));
        });
    }
};

/// Text progress: a line per stage change and per step of at least 5 points, and the 100 line once.
struct ProgressPrinter {
    std::string stage;
    // Starts so low that the first update is printed whatever its stage: even 0 is not below -100
    // + 5.
    std::int32_t percent = -100;
    std::shared_ptr<TerminalProgress> terminal; ///< cleared before each line, which then starts at the left

    // Takes no lock of its own, so calls must come one at a time.
    void update(std::string_view new_stage, std::string_view item, std::uint64_t done, std::uint64_t total) {
        const std::int32_t now = percent_of(done, total);
        // Within one stage, after a line at 40, the value 44 is dropped and 45 is printed. After
        // 97, the value 100 is printed although the step is only 3, and a second 100 is dropped. A
        // new stage prints at any percent.
        if (new_stage == stage && now < percent + 5 && !(now == 100 && percent != 100)) return;
        stage = new_stage;
        percent = now;
        if (terminal) terminal->clear();
        cli::write_stdout(fmt::format("  {:<8} {:3} %  {}\n", stage, percent, log::printable(item, 1024)));
    }
};

/// JSON progress: one line whenever the stage or the percent changes.
struct JsonProgress {
    std::string stage;
    // No real progress gives -1, so the first call writes a line even at 0 percent.
    std::int32_t percent = -1;

    void emit(std::string_view new_stage, std::string_view item, std::uint64_t done, std::uint64_t total) {
        const std::int32_t now = percent_of(done, total);
        // A new item alone writes nothing; the line that comes out names whichever item was
        // current when the stage or percent changed.
        if (new_stage == stage && now == percent) return;
        stage = new_stage;
        percent = now;
        content::JsonWriter json;
        json.begin_object();
        json.key("type").value("progress");
        json.key("stage").value(stage);
        json.key("item").value(item);
        json.key("done").value(done);
        json.key("total").value(total);
        json.key("percent").value(percent);
        json.end_object();
        json.text += '\n';
        cli::write_text(stdout, json.text);
        // Standard output to a pipe is usually buffered in blocks; the flush lets a program
        // reading the lines see each one at once.
        std::fflush(stdout);
    }
};

// Ends both text reports. The lines before it already end in a newline, so the leading one leaves
// an empty line between them and the status.
std::string status_line(content::ImportStatus status, std::string_view message, double seconds) {
    return fmt::format("\n{}: {} ({:.1f} s)\n", content::import_status_name(status), message, seconds);
}

// Gives one line for each source, then one for each edition, then the status. With both lists
// empty, as after a cancelled probe, only the status line remains.
std::string print_probe(const content::ProbeResult& result) {
    std::string out;
    for (const content::ProbedSource& s : result.sources) {
        // The error is tested first: a source that cannot be read prints neither a type nor an
        // edition.
        if (!s.error.empty()) {
            out +=
                fmt::format("{}: cannot be read: {}\n", log::printable(s.source, 1024), log::printable(s.error, 4096));
        } else if (!s.edition.empty()) {
            // exe_only is tested before usable, so a source to which both notes apply gets only
            // the first.
            const std::string_view note = s.exe_only  ? " - file list not recorded yet"
                                          : !s.usable ? " - incomplete"
                                                      : "";
            out += fmt::format("{} ({}): {} ({}, {}{}){}{}\n", log::printable(s.source, 1024), s.type, s.edition,
                               log::printable(s.name), s.exe_match ? "recognised by the EXE" : "closest match",
                               s.installed_layout ? ", installed copy" : "", s.audio ? ", CD music" : "", note);
        } else {
            out += fmt::format("{} ({}): not a known edition\n", log::printable(s.source, 1024), s.type);
        }
    }
    for (const content::ProbedEdition& e : result.editions)
        out += fmt::format("{}: {} file(s), {} MB, {} map folder(s), {} audio track(s): {}\n", e.id, e.files,
                           e.bytes / mib, e.maps, e.audio_tracks,
                           e.complete ? std::string("complete")
                                      : fmt::format("{} file(s) missing or different", e.missing_count));
    return out + status_line(result.status, result.message, result.seconds);
}

// Each part depends on its own list having entries, so the nearly empty result built after a
// cancelled import prints just the status line.
std::string print_result(const content::ImportResult& result) {
    std::string out;
    for (const content::SourceReport& source : result.sources)
        out += "\n" + source.report;
    for (const content::EditionReport& e : result.editions) {
        out += fmt::format("\n{} ({}): {} files, {} MB ({} copied, {} already verified), {} audio tracks", e.id,
                           log::printable(e.name), e.files_total, e.bytes_total / mib, e.files_copied, e.files_skipped,
                           e.audio.size());
        // These sums are declared inside the loop so that they start at zero for each edition.
        std::uint64_t pcm = 0;
        std::uint64_t flac = 0;
        std::size_t reference = 0;
        for (const content::AudioReport& track : e.audio) {
            pcm += track.pcm_bytes;
            flac += track.flac_bytes;
            reference += track.reference ? 1 : 0;
        }
        // Guards the division below, and leaves the note out when no PCM was counted. The
        // percentage is the FLAC size relative to the PCM size: 330 MB from 600 MB gives 55.0 %.
        if (pcm > 0)
            out += fmt::format(" ({} MB PCM -> {} MB FLAC, {:.1f} %; {} of {} match the reference rip)", pcm / mib,
                               flac / mib, static_cast<double>(flac) * 100.0 / static_cast<double>(pcm), reference,
                               e.audio.size());
        out += fmt::format(", {:.1f} s\n", e.seconds);
    }
    if (!result.available.empty()) {
        out += "\navailable editions:";
        for (const std::string& id : result.available)
            out += " " + id;
        out += fmt::format("\nprimary: {}, music: {}\nmaps:\n", result.primary, result.music);
        // Edition and folder are joined before formatting so that the padding to 22 applies to the
        // pair and the names line up.
        for (const content::MapReport& map : result.maps)
            out += fmt::format("  {:<22} {:<16} {}\n", map.edition + "/" + map.folder, map.name,
                               map.duplicate_of.empty() ? std::string() : "(same map as " + map.duplicate_of + ")");
    }
    for (const std::string& warning : result.warnings)
        out += "warning: " + warning + "\n";
    return out + status_line(result.status, result.message, result.seconds);
}

// Returns 2 for bad usage and 1 when the JSON log cannot be opened. Otherwise the code follows the
// status of the result, or the signal that stopped the run.
int run(const cli::Context& context) {
    static constexpr std::array<std::string_view, 5> value_options = {"--source", "--target", "--json-log",
                                                                      "--flac-level", "--editions"};
    static constexpr std::array<std::string_view, 5> flags = {"--silent", "--no-audio", "--force", "--probe",
                                                              "--json-progress"};
    std::string error;
    const auto args = cli::parse_args(context.args, value_options, flags, error);
    // Worked out before the usage check because a probe needs no --target. It is false when
    // parsing failed, so the null args are not read.
    const bool probe = args && args->has("--probe");
    if (!args || !args->positionals.empty() || args->values("--source").empty() ||
        (!probe && !args->value("--target"))) {
        // A word that is no option is named: the options it stood beside may all be there.
        if (error.empty() && !args->positionals.empty())
            error = fmt::format("unexpected argument '{}' (every source follows --source)",
                                log::printable(args->positionals[0], 1024));
        // The most specific message wins: first the parser's own, then the stray word, and only
        // then the missing option.
        if (error.empty()) error = probe ? "--source is required" : "--source and --target are required";
        VLM_LOG("cli", error, "import: {}", error);
        cli::write_text(stderr, usage_text);
        return 2;
    }
    const bool json_progress = args->has("--json-progress");
    const bool silent = args->has("--silent");
    // Silent keeps standard error for what needs the user, warnings and errors, unless the user asked
    // for more with --log-level or the environment.
    if (silent) {
        std::string level_error;
        if (!log::apply_default_levels("warn", &level_error))
            VLM_LOG("cli", warn, "import: cannot quieten the log: {}", level_error);
    }
    content::ImportOptions options;
    for (const std::string& source : args->values("--source"))
        options.sources.push_back(cli::utf8_path(source));
    // A probe may come without a target; the field then keeps its default.
    if (const auto target = args->value("--target")) options.target = cli::utf8_path(*target);
    options.convert_audio = !args->has("--no-audio");
    options.force = args->has("--force");
    // The default in ImportOptions is passed in as the value to use when the option is absent. An
    // empty result means the number was refused.
    auto flac_level = cli::number_option(*args, "--flac-level", 0, 8, options.flac_level, error);
    // The level is one digit: "08" is no level, as "8 " is none.
    if (const auto text = args->value("--flac-level"); flac_level && text && text->size() != 1) {
        error = fmt::format("--flac-level '{}' must be a whole number in 0..8", log::printable(*text, 1024));
        flac_level.reset();
    }
    if (!flac_level) {
        VLM_LOG("cli", error, "import: {}", error);
        return 2;
    }
    options.flac_level = static_cast<unsigned>(*flac_level);

    if (const std::string empty = cli::empty_path_error(args->value("--json-log"), "--json-log", "file");
        !empty.empty()) {
        VLM_LOG("cli", error, "import: {}", empty);
        return 2;
    }
    // The editions are read before the log is made, so that a folder refused leaves no file behind.
    const content::EditionDb editions = cli::edition_db_from_args(*args);
    // Shared between run and the event callback; the last holder closes the file. It stays null
    // without --json-log, and the callback tests for that.
    std::shared_ptr<std::FILE> log;
    if (const auto log_path = args->value("--json-log")) {
        const auto path = cli::utf8_path(*log_path);
        // Tested before the file is opened, because opening it for appending could already create
        // a file inside a folder that is about to be read.
        if (cli::is_in_sources(path, options.sources)) {
            VLM_LOG("cli", error, "import: cannot open JSON log '{}': it would be written into a source of the import",
                    log::printable(*log_path, 1024));
            return 1;
        }
        std::error_code error_code;
        // Opened for appending, so the lines of an earlier run in the same file are kept.
        std::FILE* file = os::open_stream_for_appending(path, error_code);
        if (!file) {
            // On POSIX systems, opening a named pipe for writing without waiting fails with this
            // code when nobody has it open for reading, hence the special text.
            VLM_LOG("cli", error, "import: cannot open JSON log '{}': {}", log::printable(*log_path, 1024),
                    error_code == std::errc::no_such_device_or_address
                        ? std::string("no process reads the pipe")
                        : formats::open_failure_text(path, error_code.value()));
            return 1;
        }
        // Reached only with an open file. A shared_ptr runs a custom deleter even for a null
        // pointer, and fclose must not be given one.
        log.reset(file, [](std::FILE* opened) { std::fclose(opened); });
    }
    // A log that refuses its lines (a full disk or device) fails the run at its end, as any other
    // failed write does; the import itself goes on.
    const auto log_failed = std::make_shared<std::atomic<bool>>(false);
    // The callback is set only if someone wants the events. It captures by value, so the file and
    // the failure flag live as long as the callback does; the flag is atomic so that it may be set
    // on another thread.
    if (log || json_progress)
        options.events = [log, json_progress, log_failed](const std::string& event) {
            const std::string line = event + "\n";
            // A write into the buffer can succeed although the disk is full; the flush brings that
            // failure out at this line. It also leaves complete lines in the file if the process
            // dies later.
            if (log && (cli::write_text(log.get(), line) < line.size() || std::fflush(log.get()) != 0))
                log_failed->store(true);
            if (json_progress) {
                cli::write_text(stdout, line);
                std::fflush(stdout);
            }
        };
    // Stays null with --silent or when standard error is not a terminal, so every use below tests
    // it first.
    std::shared_ptr<TerminalProgress> terminal;
    if (!silent && cli::stderr_is_terminal()) {
        terminal = std::make_shared<TerminalProgress>();
        options.copied_bytes = [terminal](std::uint64_t bytes) { terminal->copied_bytes(bytes); };
    }
    // Tested before silent, so --silent together with --json-progress still writes progress lines.
    // With --silent alone, options.progress is left unset.
    if (json_progress) {
        auto reporter = std::make_shared<JsonProgress>();
        options.progress = [reporter, terminal](std::string_view stage, std::string_view item, std::uint64_t done,
                                                std::uint64_t total) {
            if (terminal) terminal->stage_progress(stage, item, done, total);
            reporter->emit(stage, item, done, total);
        };
    } else if (!silent) {
        auto reporter = std::make_shared<ProgressPrinter>();
        reporter->terminal = terminal;
        options.progress = [reporter, terminal](std::string_view stage, std::string_view item, std::uint64_t done,
                                                std::uint64_t total) {
            // The live line takes the new stage first, then the printer clears it if it has a line
            // of its own to write. The live line comes back with the next update.
            if (terminal) terminal->stage_progress(stage, item, done, total);
            reporter->update(stage, item, done, total);
        };
    }

    // Ctrl-C and termination requests stop the run through its cancel path, which removes the part
    // file in progress and releases the data folder; the run then says so like any other end.
    const os::InterruptCatcher catcher;
    // A steady clock, so setting the system time during a long import does not distort the
    // duration. It is needed only when the run is cancelled; a finished result brings its own
    // seconds.
    const auto start = std::chrono::steady_clock::now();
    // Lets a failed log spoil a success but not hide another failure: 0 becomes 1, while 3 stays
    // 3. Reading the option's value is valid here because the flag can be set only when a log was
    // opened.
    const auto with_log = [&](int exit_code) {
        if (!log_failed->load()) return exit_code;
        VLM_LOG("cli", error, "import: writing the JSON log '{}' failed",
                log::printable(*args->value("--json-log"), 1024));
        return exit_code == 0 ? 1 : exit_code;
    };
    try {
        if (probe) {
            const content::ProbeResult result = content::probe_sources(options, editions);
            // The live line goes before the report is written, since both may share one terminal.
            if (terminal) terminal->clear();
            // With --json-progress standard output carries event lines, so no separate report is
            // added. Otherwise --silent gives the result as JSON and the default is the text
            // report.
            if (!json_progress)
                cli::write_stdout(silent ? content::probe_result_to_json(result, true) + "\n" : print_probe(result));
            return with_log(content::import_exit_code(result.status));
        }
        const content::ImportResult result = content::import_sources(options, editions);
        if (terminal) terminal->clear();
        if (!json_progress)
            cli::write_stdout(silent ? content::import_result_to_json(result, true) + "\n" : print_result(result));
        return with_log(content::import_exit_code(result.status));
    } catch (const content::ImportCancelled&) {
        if (terminal) terminal->clear();
        const auto interrupt = os::caught_interrupt();
        // A cancellation without a caught signal has no name or exit status to report, so the same
        // exception goes on to the caller.
        if (!interrupt) throw;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        VLM_LOG("cli", warn, "import: cancelled by {}", interrupt->name);
        // The exception left no result behind, so one is built below. Sending it through the same
        // events callback gives the JSON log and the JSON progress stream a closing entry too.
        const content::ImportEvents events(options.events);
        if (probe) {
            // Only the status, message and time are filled in; the lists of sources and editions
            // stay empty, whatever had been examined before the stop.
            content::ProbeResult result;
            result.status = content::ImportStatus::cancelled;
            result.message = fmt::format("stopped by {}", interrupt->name);
            result.seconds = seconds;
            events.probe_result(result.status, result.message, result.seconds);
            if (!json_progress)
                cli::write_stdout(silent ? content::probe_result_to_json(result, true) + "\n" : print_probe(result));
        } else {
            content::ImportResult result;
            result.status = content::ImportStatus::cancelled;
            result.message = fmt::format("stopped by {}; what was copied and verified stays, and the next import "
                                         "goes on from there",
                                         interrupt->name);
            result.seconds = seconds;
            // The event is sent apart from the report below, so it reaches the log in every output
            // mode.
            events.result(result);
            if (!json_progress)
                cli::write_stdout(silent ? content::import_result_to_json(result, true) + "\n" : print_result(result));
        }
        // The signal's own exit status is returned instead of the code for a cancelled status, so
        // the calling shell can tell what ended the run.
        return interrupt->exit_status;
    }
}

const cli::CommandRegistration registration(
    {"import",
     "--source <src> [--source ...] --target <dir> [--probe] [--silent] "
     "[--json-log <file>] [--json-progress] [--no-audio] [--force] "
     "[--flac-level 0-8] [--editions <dir>]",
     "identify, copy and verify the original's files, CD audio to FLAC (exit 3: bad source)", run, usage_text});

} // namespace
