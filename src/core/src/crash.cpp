// The crash report, the same on every system: what it holds and how it is written without
// allocating. The system's part (signals, modules, files) is behind crash_internal.hpp.
#include "crash_internal.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <typeinfo>

#include <boost/core/demangle.hpp>
#include <boost/stacktrace.hpp>
#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/core/version.hpp>

namespace vlm::crash {
namespace {

constexpr std::size_t path_capacity = 4096;
// Room left in the path buffer for "/", the longest stem and the extension.
constexpr std::size_t name_room = 64;
constexpr std::size_t max_frames = 128;
constexpr int report_name_attempts = 100;
/// The longest "\xNN" form of a folder that fits the path buffer: four bytes for each of its bytes.
constexpr std::size_t shown_capacity = 4 * path_capacity;
/// An exception's text in the reason of a crash, as in the tool's other lines.
constexpr std::size_t reason_text_bytes = 4096;

struct CrashState {
    CrashState() { program.append("velmora"); }
    std::mutex mutex;
    Options options;
    FixedText<path_capacity> dir_utf8;
    /// The folder as standard error names it, escaped at install time: a name may hold a line feed
    /// that would forge a line, and the crash path cannot escape it without allocating.
    FixedText<shown_capacity> dir_shown;
    /// Why no report can be written while no folder was accepted: the last refusal's message.
    FixedText<path_capacity> unusable;
    /// The program's name on standard error.
    FixedText<64> program;
    std::atomic<bool> installed{false};
};

CrashState& state() {
    static CrashState s;
    return s;
}

std::atomic<std::uint64_t> report_owner{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// Kept out of the crashing thread's stack, which may be what failed.
void* raw_frames[max_frames + 1];

// ---- output without allocation ----

void write_fd(int fd, std::string_view text) noexcept {
    // Failed writes to the report are not reported; the remaining sections are still attempted.
    detail::write_all(fd, text);
}

void write_to_file(void* context, std::string_view text) {
    write_fd(*static_cast<int*>(context), text);
}

log::RawWriter file_writer(int* fd) {
    return {fd, write_to_file};
}

using detail::write_stderr;

// ---- the owner word ----

bool lock_report(bool wait) noexcept {
    const std::uint64_t self = log::current_thread_id();
    for (;;) {
        std::uint64_t expected = 0;
        if (report_owner.compare_exchange_strong(expected, self)) return true;
        if (expected == self || !wait) return false;
        // Another thread writes a report. A crash report ends the process; a report on demand
        // releases the word, and then this thread writes its own.
        detail::wait_a_second();
    }
}

void unlock_report() noexcept {
    report_owner.store(0);
}

// ---- the report ----

void write_raw_frames(const log::RawWriter& writer, std::size_t& count) noexcept {
    const std::size_t stored = boost::stacktrace::safe_dump_to(raw_frames, sizeof raw_frames);
    // The count includes the terminating null frame.
    count = stored > 0 ? std::min(stored - 1, max_frames) : 0;
    if (count == 0) {
        writer("(signal-safe unwinding not available on this platform; see the symbolized trace)\n");
        return;
    }
    detail::read_modules();
    char digits[24];
    for (std::size_t i = 0; i < count; ++i) {
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(raw_frames[i]));
        writer("#");
        writer(log::decimal_digits(i, digits));
        writer(" ");
        writer(log::hex_digits(address, digits));
        std::string_view module;
        std::uint64_t base = 0;
        if (detail::find_module(address, module, base)) {
            writer(" ");
            writer(module);
            writer("+");
            writer(log::hex_digits(address - base, digits));
        }
        writer("\n");
    }
}

void write_symbolized(const log::RawWriter& writer, std::size_t count) {
    try {
        const boost::stacktrace::stacktrace trace =
            count > 0 ? boost::stacktrace::stacktrace::from_dump(raw_frames, count * sizeof(void*))
                      : boost::stacktrace::stacktrace();
        writer(boost::stacktrace::to_string(trace));
        writer("\n");
    } catch (const std::exception& e) {
        writer("(symbolization failed: ");
        writer(e.what());
        writer(")\n");
    } catch (...) {
        writer("(symbolization failed)\n");
    }
}

void write_app_info(const log::RawWriter& writer) {
    const auto& provider = state().options.app_info;
    if (!provider) {
        writer("(no provider installed)\n");
        return;
    }
    try {
        for (const auto& [key, value] : provider())
            writer(detail::app_info_line(key, value));
    } catch (const std::exception& e) {
        writer(detail::app_info_failure_line(e.what()));
    } catch (...) {
        writer("(app info provider failed)\n");
    }
}

void write_report_body(const log::RawWriter& writer, std::string_view reason, const FixedText<64>& stem) {
    char digits[24];
    writer("Velmora crash report\n===================\nversion:  ");
    writer(core::version_text());
    FixedText<512> time;
    format_utc_text(utc_now(), time);
    writer("\ntime:     ");
    writer(time.view());
    writer("\nprocess:  ");
    writer(log::decimal_digits(os::process_id(), digits));
    writer("\nthread:   t");
    writer(log::decimal_digits(log::current_thread_id(), digits));
    writer("\nplatform: ");
    writer(detail::platform_text());
    writer("\nreason:   ");
    writer(reason);
    writer("\n\n== Active scopes (VLM_LOG_SCOPE, outermost first) ==\n");
    log::write_all_scopes(writer);
    writer("\n== Stack trace (raw addresses, innermost first; the top frames are the crash handler) ==\n");
    std::size_t frames = 0;
    write_raw_frames(writer, frames);
    writer("\n== Last log lines (oldest first) ==\n");
    if (log::write_recent_lines(writer) == 0) writer("(none)\n");
    // From here on the sections may allocate; each is fenced so the report reaches its end.
    writer("\n== Stack trace (symbolized) ==\n");
    write_symbolized(writer, frames);
    writer("\n== App info ==\n");
    write_app_info(writer);
    writer("\n== Minidump ==\n");
    if (!state().options.write_minidump) {
        writer("(disabled)\n");
    } else {
        writer("(cannot create ");
        writer(stem.view());
        writer(".dmp, not available on this platform)\n");
    }
    writer("\n== End of report ==\n");
}

/// `crashing` tells a crash from a report on demand in the line that says no report was written.
bool write_report_file(std::string_view reason, FixedText<64>& stem, bool crashing) noexcept {
    CrashState& s = state();
    if (!s.installed.load()) {
        write_stderr(s.program.view());
        write_stderr(": crash before vlm::crash::install(); no report written. Reason: ");
        write_stderr(reason);
        write_stderr("\n");
        return false;
    }
    if (s.dir_utf8.size() == 0) {
        write_stderr(s.program.view());
        if (crashing) {
            write_stderr(": crashed (");
            write_stderr(reason);
            write_stderr("); no report written: ");
            write_stderr(s.unusable.view());
        } else {
            write_stderr(": no crash report written: ");
            write_stderr(s.unusable.view());
            write_stderr(". Reason: ");
            write_stderr(reason);
        }
        write_stderr("\n");
        return false;
    }
    const UtcTime now = utc_now();
    int fd = -1;
    for (int n = 0; n < report_name_attempts && fd < 0; ++n) {
        stem.clear();
        stem.append("crash-");
        format_utc_stamp(now, stem);
        if (n > 0) stem.append("-").append_decimal(static_cast<std::uint64_t>(n));
        FixedText<path_capacity> path;
        path.append(s.dir_utf8.view()).append("/").append(stem.view()).append(".txt");
        bool name_taken = false;
        fd = detail::create_report_file(path.c_str(), name_taken);
        if (fd < 0 && !name_taken) break; // no other name in this folder will do better
    }
    if (fd < 0) {
        write_stderr(s.program.view());
        write_stderr(": cannot create a crash report in ");
        write_stderr(s.dir_shown.view());
        write_stderr(". Reason: ");
        write_stderr(reason);
        write_stderr("\n");
        return false;
    }
    try {
        write_report_body(file_writer(&fd), reason, stem);
    } catch (...) {
        // Only the allocating sections can throw, and they catch their own; keep the file either way.
    }
    detail::close_report_file(fd);
    return true;
}

} // namespace

void detail::handle_crash(std::string_view reason) noexcept {
    if (!lock_report(true)) return;
    FixedText<64> stem;
    if (write_report_file(reason, stem, true)) {
        write_stderr(state().program.view());
        write_stderr(": crashed (");
        write_stderr(reason);
        write_stderr("); report written to ");
        write_stderr(state().dir_shown.view());
        write_stderr("/");
        write_stderr(stem.view());
        write_stderr(".txt\n");
    }
}

namespace {

std::string describe_current_exception() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return "std::terminate called without an active exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        // The text may hold any bytes, such as the paths of a file-system error.
        return "unhandled C++ exception " + boost::core::demangle(typeid(e).name()) + ": " +
               log::printable(e.what(), reason_text_bytes);
    } catch (...) {
        return "unhandled C++ exception of a type not derived from std::exception";
    }
}

[[noreturn]] void on_terminate() noexcept {
    std::string reason;
    bool described = false;
    try {
        reason = describe_current_exception();
        described = true;
    } catch (...) {
    }
    detail::handle_crash(described ? std::string_view(reason) : "std::terminate (could not describe the exception)");
    // abort raises SIGABRT on this thread; its handler finds the report owned here and adds nothing.
    std::abort();
}

} // namespace

// ---- time ----

UtcTime utc_from_seconds(std::int64_t seconds) noexcept {
    constexpr std::int64_t day_seconds = 86'400;
    std::int64_t days = seconds / day_seconds;
    std::int64_t rest = seconds % day_seconds;
    if (rest < 0) {
        rest += day_seconds;
        --days;
    }
    // Days to civil date, with eras of 400 years counted from 1 March of year 0.
    const std::int64_t z = days + 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    UtcTime t;
    t.year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    t.month = static_cast<unsigned>(month);
    t.day = static_cast<unsigned>(day);
    t.hour = static_cast<unsigned>(rest / 3600);
    t.minute = static_cast<unsigned>(rest % 3600 / 60);
    t.second = static_cast<unsigned>(rest % 60);
    return t;
}

// ---- public operations ----

namespace {

/// Once per process, under the state's lock.
void install_handlers(CrashState& s) {
    if (s.installed.load()) return;
    std::set_terminate(on_terminate);
    detail::install_signal_handlers();
    // The unwinder sets itself up on first use; do that now rather than while crashing.
    boost::stacktrace::safe_dump_to(raw_frames, sizeof raw_frames);
    s.installed.store(true);
}

} // namespace

bool install(const Options& options, std::string* error) {
    VLM_LOG_SCOPE("CrashInstall", "dir={}", log::path_text(options.dir));
    std::error_code ec;
    std::filesystem::path absolute;
    bool too_long = false;
    if (!options.dir.empty()) {
        absolute = std::filesystem::absolute(options.dir, ec);
        // A folder whose reports no buffer takes is refused before any folder is made for it; one
        // that the system refuses part way says so in the system's words.
        if (!ec) ec = os::path_room(absolute, 0);
        too_long = !ec && log::to_utf8(absolute).size() + name_room >= path_capacity;
        if (!ec && !too_long) std::filesystem::create_directories(absolute, ec);
    }
    const std::string absolute_utf8 = log::to_utf8(absolute);
    if (ec || options.dir.empty() || too_long) {
        const std::string reason = ec ? ec.message() : std::string("empty or too long");
        const std::string message =
            "cannot use crash report folder '" + log::path_text(options.dir, 4096) + "': " + reason;
        // The crash line keeps its reason whole: the folder is cut shorter there, as it may be
        // longer than the whole line's room.
        const std::string crash_line =
            "cannot use crash report folder '" + log::path_text(options.dir, 1024) + "': " + reason;
        VLM_LOG("core", error, "{}", message);
        if (error) *error = message;
        CrashState& s = state();
        std::lock_guard lock(s.mutex);
        if (s.dir_utf8.size() == 0) {
            s.program.clear();
            s.program.append(options.program);
            s.unusable.clear();
            s.unusable.append(crash_line);
            install_handlers(s);
        }
        return false;
    }
    {
        CrashState& s = state();
        std::lock_guard lock(s.mutex);
        s.options = options;
        s.options.dir = absolute;
        s.dir_utf8.clear();
        s.dir_utf8.append(absolute_utf8);
        s.dir_shown.clear();
        s.dir_shown.append(log::printable(absolute_utf8, path_capacity));
        s.program.clear();
        s.program.append(options.program);
        install_handlers(s);
    }
    VLM_LOG("core", debug, "crash handler installed, reports go to '{}'", log::printable(absolute_utf8, 1024));
    return true;
}

std::filesystem::path write_report(std::string_view reason) {
    if (!lock_report(false)) {
        VLM_LOG("core", error, "crash report not written (another report is in progress), reason: {}", reason);
        return {};
    }
    log::flush();
    FixedText<64> stem;
    const bool written = write_report_file(reason, stem, false);
    unlock_report();
    if (!written) {
        VLM_LOG("core", error, "crash report not written to '{}', reason: {}", log::path_text(report_dir()), reason);
        return {};
    }
    const auto path = report_dir() / (std::string(stem.view()) + ".txt");
    VLM_LOG("core", info, "report written to '{}' (reason: {})", log::path_text(path), reason);
    return path;
}

std::filesystem::path report_dir() {
    CrashState& s = state();
    std::lock_guard lock(s.mutex);
    return s.options.dir;
}

namespace detail {

std::string app_info_line(std::string_view key, std::string_view value) {
    constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();
    return fmt::format("{}: {}\n", log::printable(key, whole), log::printable(value, whole));
}

std::string app_info_failure_line(std::string_view what) {
    return fmt::format("(app info provider failed: {})\n",
                       log::printable(what, std::numeric_limits<std::size_t>::max()));
}

std::function<AppInfo()> installed_app_info() {
    CrashState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.installed.load()) return {};
    return s.options.app_info;
}

} // namespace detail

} // namespace vlm::crash
