/*
 * Formats log lines, keeps the latest in a fixed ring in memory and passes those that meet their
 * category's level on to the console and file sinks. `write` fills the ring before it looks at the
 * category's level, so `recent_lines` and `write_recent_lines` can show lines that no sink
 * received. All of it shares one `State`: `registry_mutex` guards the categories, levels and file
 * name, while the ring has its own mutex. `init` resets the ring and levels, applies the level
 * specs in order of precedence and then swaps the sinks. Write failures of the file wait in the
 * state until `shutdown_checked` returns them.
 */
#include <vlm/core/log.hpp>
#include <vlm/core/log_defaults.hpp>
#include <vlm/core/log_failure.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <spdlog/logger.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#ifndef VLM_SOURCE_ROOT
#define VLM_SOURCE_ROOT ""
#endif

namespace vlm::log {
namespace {

constexpr std::size_t ring_slot_bytes = 512;

// Fixed slots of `ring_slot_bytes` each, with the used length of each slot in `lengths`. `counter`
// is the number of lines stored since the last reset, not a slot index; the slot follows from it
// by remainder.
struct Ring {
    std::mutex mutex;
    std::size_t slots = 0;
    std::unique_ptr<char[]> text;
    std::unique_ptr<std::uint32_t[]> lengths;
    std::atomic<std::uint64_t> counter{0};

    void reset(std::size_t count) {
        std::lock_guard lock(mutex);
        text = std::make_unique<char[]>(count * ring_slot_bytes);
        lengths = std::make_unique<std::uint32_t[]>(count);
        slots = count;
        // Starting again from zero makes the readers see an empty ring, so the fresh slots are not
        // read before they are filled.
        counter.store(0);
    }

    void store(std::string_view line) {
        std::lock_guard lock(mutex);
        const std::uint64_t n = counter.load(std::memory_order_relaxed);
        const std::size_t slot = static_cast<std::size_t>(n % slots);
        // A longer line is cut in the ring alone; the sinks get it whole.
        const std::size_t length = std::min(line.size(), ring_slot_bytes);
        std::memcpy(text.get() + slot * ring_slot_bytes, line.data(), length);
        lengths[slot] = static_cast<std::uint32_t>(length);
        // The count goes up last and with release order, because `write_recent_lines` may read
        // without the lock and must find the text of a line that it sees counted.
        counter.store(n + 1, std::memory_order_release);
    }
};

/// What went wrong with the log file since `init`: set from any thread that writes a line.
struct FileFailure {
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::string reason; ///< of the first failed write

    void record(int code) noexcept {
        // The exchange lets one caller through, so the reason stays that of the first failure even
        // when several threads fail at once.
        if (failed.exchange(true)) return;
        // Building the text may allocate and throw, which must not leave a noexcept function. The
        // flag is set by then, so the failure still counts, though without its reason.
        try {
            std::lock_guard lock(mutex);
            reason = code != 0 ? std::generic_category().message(code) : std::string("write failed");
        } catch (...) {
        }
    }
    void clear() {
        std::lock_guard lock(mutex);
        reason.clear();
        failed.store(false);
    }
};

/// Passes lines to the log file's sink and keeps its write failures for the program to report at
/// its end, instead of spdlog's own handler printing them on standard error and going on.
class CheckedFileSink final : public spdlog::sinks::sink {
public:
    // `failure` is kept by reference and must outlive the sink; the one `init` passes belongs to
    // the state, which is never destroyed.
    CheckedFileSink(spdlog::sink_ptr inner, FileFailure& failure) : inner_(std::move(inner)), failure_(failure) {}
    void log(const spdlog::details::log_msg& message) override {
        try {
            inner_->log(message);
        } catch (const std::exception&) {
            failure_.record(errno);
        }
    }
    void flush() override {
        try {
            inner_->flush();
        } catch (const std::exception&) {
            failure_.record(errno);
        }
    }
    void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        inner_->set_formatter(std::move(formatter));
    }

private:
    spdlog::sink_ptr inner_;
    FileFailure& failure_;
};

/// Writes the lines straight into a device or a pipe through the system's own file, which an
/// interrupt catcher's note stops: the C library's stream would wait on for a pipe's reader, and on
/// a full pipe whose reader does not read, after the one request that the user sends.
class SpecialFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Throws when the file cannot be opened, which `init` turns into its error text.
    explicit SpecialFileSink(const std::filesystem::path& path) {
        std::error_code error;
        file_ = os::open_existing_for_writing(path, error);
        if (!file_.is_open()) throw std::system_error(error, "cannot open it for writing");
    }

protected:
    // The base class calls this with its mutex held, so `failed_` needs no protection of its own.
    void sink_it_(const spdlog::details::log_msg& message) override {
        // After a failed write the lines go nowhere: each would wait on the full pipe again.
        if (failed_) return;
        spdlog::memory_buf_t line;
        formatter_->format(message, line);
        if (const std::error_code error = file_.write(std::string_view(line.data(), line.size()))) {
            // Set before the throw, so that the next line already returns early.
            failed_ = true;
            // The checked sink above takes the reason from errno.
            errno = error.value();
            throw std::system_error(error);
        }
    }
    // Nothing is buffered in this sink: each line has gone to the file by the time `sink_it_`
    // returns.
    void flush_() override {}

private:
    os::File file_;
    bool failed_ = false;
};

struct State {
    std::mutex registry_mutex;
    // A deque, because `category` hands out references to its elements and adding at the end of a
    // deque leaves those valid, where a vector would move them.
    std::deque<Category> registry;
    Level default_level = Level::info;
    std::vector<ModuleLevel> overrides;
    Level ring_level = Level::debug;
    // Empty while no log file is open.
    std::filesystem::path file;
    std::uint64_t max_files = 3;
    // The logger keeps this one sink for good; `init` and `shutdown` change the output by
    // replacing the sinks inside it.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> distributor;
    std::shared_ptr<spdlog::logger> logger;
    Ring ring;
    FileFailure file_failure;
    /// What the user asked for at set-up, which a later default of the program stays under.
    std::string user_levels;
    bool use_environment = true;

    State() {
        distributor = std::make_shared<spdlog::sinks::dist_sink_mt>();
        logger = std::make_shared<spdlog::logger>("vlm", distributor);
        // The logger lets every level through, since `write` has already filtered by the
        // category's own level.
        logger->set_level(spdlog::level::trace);
        logger->flush_on(spdlog::level::warn);
        // Gives the ring its slots at once, so that lines logged before `init` have somewhere to
        // go.
        ring.reset(256);
    }
};

// Created on first use and never destroyed, so that log calls from static destructors and
// from a crashing process still find it.
State& state() {
    static State* s = new State();
    return *s;
}

// Takes the first override of that exact name, so the list must hold each name once;
// `apply_level_spec` sees to that. The caller holds `registry_mutex`.
Level effective_level(const State& s, std::string_view name) {
    for (const auto& o : s.overrides)
        if (o.name == name) return o.level;
    return s.default_level;
}

void refresh(const State& s, Category& c) {
    const Level level = effective_level(s, c.name);
    c.level.store(level, std::memory_order_relaxed);
    // The lower of the two levels, so that a line wanted by either the sinks or the ring passes:
    // with level warn and ring level debug the threshold is debug. The caller holds
    // `registry_mutex`, but readers use the atomics without it.
    c.threshold.store(std::min(level, s.ring_level), std::memory_order_relaxed);
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool valid_module_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
               ch == '-' || ch == '.';
    });
}

void append_error(std::string& list, std::string_view text) {
    if (!list.empty()) list += "; ";
    list += text;
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::trace:
        return spdlog::level::trace;
    case Level::debug:
        return spdlog::level::debug;
    case Level::info:
        return spdlog::level::info;
    case Level::warn:
        return spdlog::level::warn;
    case Level::error:
        return spdlog::level::err;
    // `Level::fatal` ends up here, as critical is spdlog's highest level for a message.
    default:
        return spdlog::level::critical;
    }
}

// `at` must not lie beyond the end of `text`, or `substr` throws; a token that runs past the end
// just compares unequal.
bool starts_with_at(std::string_view text, std::size_t at, std::string_view token) {
    return text.substr(at, token.size()) == token;
}

/// The short name of a call site's function, worked out once per site and thread: the
/// signatures are static texts, so their address names them.
std::string_view site_function_name(const char* signature) {
    struct Entry {
        const char* signature = nullptr;
        std::string_view name;
    };
    thread_local std::array<Entry, 256> cache;
    // Each signature has one possible slot. With an alignment of 16, addresses 0x1000 and 0x1010
    // fall into slots 0 and 1. Two signatures that share a slot push each other out, which costs a
    // new calculation but never gives a wrong name, as the full address is compared below.
    Entry& entry = cache[reinterpret_cast<std::uintptr_t>(signature) / alignof(std::max_align_t) % cache.size()];
    if (entry.signature != signature) entry = {signature, short_function_name(signature)};
    return entry.name;
}

} // namespace

// ---- levels and specs ----

std::string_view level_name(Level level) {
    switch (level) {
    case Level::trace:
        return "TRACE";
    case Level::debug:
        return "DEBUG";
    case Level::info:
        return "INFO";
    case Level::warn:
        return "WARN";
    case Level::error:
        return "ERROR";
    case Level::fatal:
        return "FATAL";
    default:
        return "OFF";
    }
}

// Ignores blanks at the ends and ASCII case, so " Warning" gives `Level::warn`; text outside the
// table gives no level.
std::optional<Level> parse_level(std::string_view text) {
    static constexpr std::pair<std::string_view, Level> names[] = {
        {"trace", Level::trace}, {"debug", Level::debug},    {"info", Level::info},
        {"warn", Level::warn},   {"warning", Level::warn},   {"error", Level::error},
        {"fatal", Level::fatal}, {"critical", Level::fatal}, {"off", Level::off}};
    text = trim(text);
    for (const auto& [name, level] : names)
        if (equal_ascii_nocase(text, name)) return level;
    return std::nullopt;
}

// Reads items separated by commas, each either a level or "name=level". "info, net=debug" sets the
// default level to info and adds the module "net" at debug. The first bad item rejects the whole
// spec.
std::optional<LevelSpec> parse_level_spec(std::string_view spec, std::string* error) {
    LevelSpec result;
    std::size_t start = 0;
    while (start <= spec.size()) {
        std::size_t end = spec.find(',', start);
        if (end == std::string_view::npos) end = spec.size();
        const std::string_view item = trim(spec.substr(start, end - start));
        // For the last item `end` is the spec's size, so `start` goes one past it and ends the
        // loop.
        start = end + 1;
        // Empty items are skipped, so an empty spec or a trailing comma is no error.
        if (item.empty()) continue;
        std::string_view name = "*";
        std::string_view level_text = item;
        if (const auto eq = item.find('='); eq != std::string_view::npos) {
            name = trim(item.substr(0, eq));
            level_text = trim(item.substr(eq + 1));
        }
        const auto level = parse_level(level_text);
        if (!level) {
            if (error)
                *error = fmt::format("unknown log level '{}' in level spec '{}' (expected trace, debug, info, warn, "
                                     "error, fatal or off)",
                                     level_text, spec);
            return std::nullopt;
        }
        // A bare level and "*=level" mean the same; when several are given the last one wins.
        if (name == "*") {
            result.default_level = *level;
            continue;
        }
        if (!valid_module_name(name)) {
            if (error)
                *error = fmt::format("invalid module name '{}' in level spec '{}' (letters, digits, '_', '-', '.')",
                                     name, spec);
            return std::nullopt;
        }
        // A repeated module stays in the list twice, in order, and `apply_level_spec` then lets
        // the later one win.
        result.modules.push_back({std::string(name), *level});
    }
    return result;
}

bool apply_level_spec(std::string_view spec, std::string* error) {
    const auto parsed = parse_level_spec(spec, error);
    // The spec is parsed in full before anything changes, so a bad one leaves the levels as they
    // were.
    if (!parsed) return false;
    State& s = state();
    std::lock_guard lock(s.registry_mutex);
    // A spec without a default level keeps the current one, which is what lets specs be laid over
    // each other.
    if (parsed->default_level) s.default_level = *parsed->default_level;
    for (const auto& item : parsed->modules) {
        auto it = std::find_if(s.overrides.begin(), s.overrides.end(),
                               [&](const ModuleLevel& o) { return o.name == item.name; });
        if (it != s.overrides.end())
            it->level = item.level;
        else
            s.overrides.push_back(item);
    }
    // Categories cache their levels in atomics, so a change has no effect on existing ones until
    // they are refreshed.
    for (auto& c : s.registry)
        refresh(s, c);
    return true;
}

Level level_of(std::string_view name) {
    State& s = state();
    std::lock_guard lock(s.registry_mutex);
    return effective_level(s, name);
}

Category& category(std::string_view name) {
    State& s = state();
    std::lock_guard lock(s.registry_mutex);
    for (auto& c : s.registry)
        if (c.name == name) return c;
    // A category first asked for after `init` still gets the levels set earlier, as the overrides
    // are kept by name. The reference returned stays valid because entries are not removed.
    Category& c = s.registry.emplace_back(std::string(name));
    refresh(s, c);
    return c;
}

// ---- set-up ----

namespace {
/// The environment's levels, then the command line's, over whatever was applied before them.
void apply_user_levels(const State& s, std::string& errors) {
    // `apply_level_spec` locks `registry_mutex` itself, so this must be called without holding it.
    std::string spec_error;
    if (s.use_environment) {
        const char* env = std::getenv("VELMORA_LOG");
        if (env && *env && !apply_level_spec(env, &spec_error)) append_error(errors, "VELMORA_LOG: " + spec_error);
    }
    if (!s.user_levels.empty() && !apply_level_spec(s.user_levels, &spec_error)) append_error(errors, spec_error);
}
} // namespace

bool apply_default_levels(std::string_view spec, std::string* error) {
    std::string errors;
    std::string spec_error;
    if (!apply_level_spec(spec, &spec_error)) append_error(errors, spec_error);
    // Laid over the new defaults again so that the user's choice wins: if the spec says "net=info"
    // and the user asked for "net=trace", "net" ends at trace.
    apply_user_levels(state(), errors);
    // Written on success too, as an empty text.
    if (error) *error = errors;
    return errors.empty();
}

// A bad spec or a log file that cannot be opened does not stop the set-up: the rest still takes
// effect, and the errors are gathered, logged and returned together.
bool init(const Config& config, std::string* error) {
    State& s = state();
    std::string errors;

    // At least one slot, because storing a line divides by the number of slots.
    s.ring.reset(std::max<std::uint64_t>(config.ring_lines, 1));
    {
        std::lock_guard lock(s.registry_mutex);
        s.default_level = Level::info;
        // Levels from an earlier set-up are dropped; categories already handed out stay and are
        // refreshed.
        s.overrides.clear();
        s.ring_level = config.ring_level;
        for (auto& c : s.registry)
            refresh(s, c);
    }

    // These two must be stored before `apply_user_levels` runs, as it reads them from the state.
    s.user_levels = config.levels;
    s.use_environment = config.use_environment;
    std::string spec_error;
    if (!config.default_levels.empty() && !apply_level_spec(config.default_levels, &spec_error))
        append_error(errors, spec_error);
    apply_user_levels(s, errors);

    // A failure of an earlier log file must not be reported against the new one.
    s.file_failure.clear();
    std::vector<spdlog::sink_ptr> sinks;
    if (config.console) {
        auto console = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(spdlog::color_mode::automatic);
        // Adds nothing but the colour, as `write` has already built the whole line.
        console->set_pattern("%^%v%$");
        sinks.push_back(std::move(console));
    }
    std::filesystem::path opened_file;
    // A path that the system would refuse part way is refused before its first folder is made.
    const std::error_code too_long = config.file.empty() ? std::error_code() : os::path_room(config.file);
    if (too_long) {
        append_error(errors, fmt::format("cannot open log file '{}': {}", path_text(config.file), too_long.message()));
    } else if (!config.file.empty()) {
        try {
            if (config.file.has_parent_path()) std::filesystem::create_directories(config.file.parent_path());
            // A device or a pipe (also through a link) is written into and never rotated: a
            // rotation would rename it away and put a regular file in its place.
            std::error_code status_error;
            const auto status = std::filesystem::status(config.file, status_error);
            // A path that does not exist yet is not special, so the rotating sink creates it. A
            // directory is left to that sink too, whose failure to open it becomes the error.
            const bool special = !status_error && std::filesystem::exists(status) &&
                                 !std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status);
            // The last argument of the rotating sink turns off rotation at opening, so a new run
            // goes on at the end of the existing file.
            spdlog::sink_ptr file;
            if (special)
                file = std::make_shared<SpecialFileSink>(config.file);
            else
                file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                    config.file.string(), static_cast<std::size_t>(config.max_file_size),
                    static_cast<std::size_t>(config.max_files), false);
            file->set_pattern("%v");
            sinks.push_back(std::make_shared<CheckedFileSink>(std::move(file), s.file_failure));
            // Reached only once the sink has opened, so a failed file never shows up in
            // `log_files`.
            opened_file = config.file;
        } catch (const std::exception& e) {
            // The path and the error's text (which holds the path again) are the user's bytes.
            append_error(errors, fmt::format("cannot open log file '{}': {}", path_text(config.file),
                                             printable(e.what(), 4096)));
        }
    }
    // Comes before the errors are logged below, so that they reach whichever sinks did open.
    s.distributor->set_sinks(std::move(sinks));
    {
        std::lock_guard lock(s.registry_mutex);
        s.file = opened_file;
        s.max_files = config.max_files;
    }

    if (!errors.empty()) {
        VLM_LOG("core", error, "logging init: {}", errors);
        if (error) *error = errors;
        return false;
    }
    VLM_LOG("core", debug, "logging ready: levels '{}', file '{}', console {}, ring {} lines from {}", config.levels,
            printable(to_utf8(opened_file), 1024), config.console, config.ring_lines, level_name(config.ring_level));
    return true;
}

void flush() {
    try {
        state().logger->flush();
    } catch (...) {
    }
}

// Lines logged after this still enter the ring, but no sink receives them. Clearing the file name
// makes `log_files` return nothing from here on.
void shutdown() {
    flush();
    State& s = state();
    s.distributor->set_sinks({});
    std::lock_guard lock(s.registry_mutex);
    s.file.clear();
}

std::string shutdown_checked() {
    State& s = state();
    std::filesystem::path file;
    {
        std::lock_guard lock(s.registry_mutex);
        // Copied first, because `shutdown` clears it and the message below needs it.
        file = s.file;
    }
    shutdown();
    // Looked at only after `shutdown`, whose flush may be the first write to fail.
    if (!s.file_failure.failed.load()) return {};
    std::lock_guard lock(s.file_failure.mutex);
    return fmt::format("cannot write log file '{}': {}", to_utf8(file), s.file_failure.reason);
}

// ---- the log line ----

void write(Category& category, Level level, const SourceLocation& location, std::string_view format,
           fmt::format_args args) noexcept {
    // Logging must not fail its caller: whatever is thrown in here costs the line and nothing
    // else.
    try {
        // One buffer per thread keeps its capacity from line to line and needs no lock.
        thread_local std::string line;
        line.clear();

        using namespace std::chrono;
        const auto now = floor<milliseconds>(system_clock::now());
        const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(now));
        const auto millis = (now.time_since_epoch() % 1000ms).count();
        std::tm utc{};
        gmtime_r(&seconds, &utc);

        auto out = std::back_inserter(line);
        fmt::format_to(out,
                       "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}Z {:<5} [{}] t{} {} ({}:{}): ", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis, level_name(level),
                       category.name, current_thread_id(), site_function_name(location.function_name()),
                       short_source_path(location.file_name()), location.line());
        // A format that does not fit its arguments still gives a line: the header and any text
        // already written stay, and the error and the format follow.
        try {
            fmt::vformat_to(out, fmt::string_view(format.data(), format.size()), args);
        } catch (const std::exception& e) {
            fmt::format_to(out, "<log format error: {}; format '{}'>", e.what(), format);
        }

        State& s = state();
        // Before the level check, so that the ring also keeps lines too detailed for the sinks.
        s.ring.store(line);
        if (level < category.level.load(std::memory_order_relaxed)) return;
        // Passed as finished text and not as a format, so braces in the message are not read as
        // fields.
        s.logger->log(to_spdlog(level), spdlog::string_view_t(line.data(), line.size()));
        if (level == Level::fatal) s.logger->flush();
    } catch (...) {
    }
}

std::vector<std::string> recent_lines() {
    Ring& ring = state().ring;
    std::lock_guard lock(ring.mutex);
    const std::uint64_t counter = ring.counter.load();
    const std::uint64_t count = std::min<std::uint64_t>(ring.slots, counter);
    std::vector<std::string> lines;
    lines.reserve(count);
    // Goes from the oldest line to the newest. With 256 slots and a counter of 300, `k` runs from
    // 44 to 299, which reads slots 44 to 255 and then 0 to 43.
    for (std::uint64_t k = counter - count; k < counter; ++k) {
        const std::size_t slot = static_cast<std::size_t>(k % ring.slots);
        lines.emplace_back(ring.text.get() + slot * ring_slot_bytes, ring.lengths[slot]);
    }
    return lines;
}

std::uint64_t write_recent_lines(const RawWriter& writer) {
    Ring& ring = state().ring;
    bool locked = false;
    // Tries a limited number of times and then goes on without the lock, since in a crashing
    // process its holder may never run again.
    for (int i = 0; i < 100 && !locked; ++i) {
        locked = ring.mutex.try_lock();
        if (!locked) std::this_thread::yield();
    }
    const std::uint64_t counter = ring.counter.load(std::memory_order_acquire);
    const std::uint64_t slots = ring.slots;
    // With no slots the count is zero, so the loop below never divides by zero.
    const std::uint64_t count = slots == 0 ? 0 : std::min<std::uint64_t>(slots, counter);
    for (std::uint64_t k = counter - count; k < counter; ++k) {
        const std::size_t slot = static_cast<std::size_t>(k % slots);
        // Without the lock the length may be changing; the limit keeps the read inside its slot.
        const std::size_t length = std::min<std::size_t>(ring.lengths[slot], ring_slot_bytes);
        // The writer gets views into the ring itself, with no copy made. It must not log, as the
        // ring's mutex may be held here and `store` would wait for it.
        writer(std::string_view(ring.text.get() + slot * ring_slot_bytes, length));
        writer("\n");
    }
    if (locked) ring.mutex.unlock();
    return count;
}

std::vector<std::filesystem::path> log_files() {
    std::filesystem::path file;
    std::uint64_t max_files = 0;
    {
        State& s = state();
        // The lock covers just the copies; the file system is asked after it is released.
        std::lock_guard lock(s.registry_mutex);
        file = s.file;
        max_files = s.max_files;
    }
    std::vector<std::filesystem::path> files;
    if (file.empty()) return files;
    files.push_back(file);
    // The current file comes first, then the rotated ones from newest to oldest. A missing number
    // is passed over and does not end the search.
    for (std::uint64_t n = 1; n <= max_files; ++n) {
        // Named by the sink's own rule, which differs from stem()/extension() for a name such as
        // "v." (rotated as "v..1").
        const std::filesystem::path rotated =
            spdlog::sinks::rotating_file_sink_mt::calc_filename(file.string(), static_cast<std::size_t>(n));
        std::error_code ec;
        if (std::filesystem::exists(rotated, ec)) files.push_back(rotated);
    }
    return files;
}

// ---- helpers ----

std::string to_utf8(const std::filesystem::path& path) {
    // Paths on this platform are already narrow UTF-8 byte strings.
    return path.string();
}

std::string path_text(const std::filesystem::path& path, std::size_t max) {
    return printable(to_utf8(path), max);
}

namespace {

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms, no surrogates, nothing
// above U+10FFFF), or 0 when the bytes there are not one.
std::size_t utf8_sequence(std::string_view bytes, std::size_t at) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = b(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms; C2 80 is U+0080,
    // the first character that needs two bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 A0 80 is U+0800, the first character that needs three bytes; a lower second byte
        // would be overlong.
        if (lead == 0xE0) low = 0xA0;
        // ED A0 80 would be U+D800, the first surrogate.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 90 80 80 is U+10000, the first character that needs four bytes.
        if (lead == 0xF0) low = 0x90;
        // F4 8F BF BF is U+10FFFF, the last code point.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // `at` lies inside `bytes`, so the subtraction cannot wrap. A sequence cut off by the end of
    // the text counts as malformed.
    if (bytes.size() - at < length) return 0;
    if (b(at + 1) < low || b(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((b(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

// Characters that a terminal or a Unicode-aware reader takes as a control or a line end: the C1
// controls U+0080..U+009F (U+009B starts a terminal command, U+0085 ends a line) and U+2028/U+2029.
bool control_sequence(std::string_view sequence) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    // U+0080 to U+009F are encoded as C2 80 to C2 9F; from C2 A0 on the characters are printable
    // or harmless to a line.
    if (sequence.size() == 2) return b(0) == 0xC2 && b(1) <= 0x9F;
    return sequence.size() == 3 && b(0) == 0xE2 && b(1) == 0x80 && (b(2) == 0xA8 || b(2) == 0xA9);
}

void escape_bytes(std::string& out, std::string_view bytes) {
    for (const char c : bytes)
        fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(c));
}

} // namespace

// Keeps tabs, printable ASCII and well-formed UTF-8, and writes other bytes as \x and two hex
// digits, so a newline becomes \x0a and the result stays on one line. `max` counts bytes of the
// input; the result can be longer, as an escaped byte takes four characters.
std::string printable(std::string_view bytes, std::size_t max) {
    std::string out;
    const std::size_t take = std::min(bytes.size(), max);
    out.reserve(take + 16);
    for (std::size_t i = 0; i < take;) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\t' || (b >= 0x20 && b <= 0x7E)) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // Looks at the whole input and not just the first `max` bytes, so that a character split
        // by the cut is told apart from a malformed one.
        const std::size_t length = b >= 0x80 ? utf8_sequence(bytes, i) : 0;
        if (length == 0) {
            escape_bytes(out, bytes.substr(i, 1));
            ++i;
            continue;
        }
        // A character that the cut splits is dropped whole.
        if (i + length > take) break;
        const std::string_view sequence = bytes.substr(i, length);
        if (control_sequence(sequence))
            escape_bytes(out, sequence);
        else
            out += sequence;
        i += length;
    }
    // "abcdef" with a `max` of 4 gives "abcd...(6 bytes)".
    if (bytes.size() > max) fmt::format_to(std::back_inserter(out), "...({} bytes)", bytes.size());
    return out;
}

// Returns the part between the last space outside template brackets and the parameter list, as a
// view into `signature`. For "std::map<int, int> vlm::f(int)" the space inside the brackets is
// ignored, the one after them moves `start`, and the parenthesis ends the name: "vlm::f".
std::string_view short_function_name(std::string_view signature) {
    // Tokens whose brackets must not count as nesting or as the parameter list.
    static constexpr std::string_view units[] = {"(anonymous namespace)",
                                                 "operator()",
                                                 "operator ()",
                                                 "operator<=>",
                                                 "operator<<=",
                                                 "operator>>=",
                                                 "operator<<",
                                                 "operator>>",
                                                 "operator<=",
                                                 "operator>=",
                                                 "operator->",
                                                 "operator<",
                                                 "operator>"};
    // Guards the shortcut in the loop below: a unit with another first character would never be
    // matched.
    static_assert(std::all_of(std::begin(units), std::end(units),
                              [](std::string_view unit) { return unit[0] == '(' || unit[0] == 'o'; }));
    std::size_t start = 0;
    int depth = 0;
    std::size_t i = 0;
    while (i < signature.size()) {
        bool skipped = false;
        // Every unit starts with '(' or 'o'; the name is taken for every line logged.
        const bool may_start_unit = signature[i] == '(' || signature[i] == 'o';
        // The first match wins, so a longer operator must stand before any that it begins with,
        // such as "operator<<=" before "operator<<".
        for (auto unit : units) {
            if (may_start_unit && starts_with_at(signature, i, unit)) {
                i += unit.size();
                skipped = true;
                break;
            }
        }
        if (skipped) continue;
        const char ch = signature[i];
        if (ch == '<') {
            ++depth;
        } else if (ch == '>') {
            // A stray '>' must not take the depth below zero, or later spaces and parentheses
            // would no longer count as being outside brackets.
            if (depth > 0) --depth;
        } else if (depth == 0 && ch == ' ') {
            start = i + 1;
        } else if (depth == 0 && ch == '(') {
            // g++ names a lambda "vlm::f(int)::<lambda(int)>": the enclosing function's parameter
            // list is followed by "::", and the name only ends at the end of the signature.
            std::size_t close = i;
            int parens = 0;
            // Counts nested parentheses, so that a function pointer among the parameters does not
            // end the list early.
            for (; close < signature.size(); ++close) {
                if (signature[close] == '(')
                    ++parens;
                else if (signature[close] == ')' && --parens == 0)
                    break;
            }
            if (close + 2 < signature.size() && signature.substr(close + 1, 2) == "::") return signature.substr(start);
            return signature.substr(start, i - start);
        }
        ++i;
    }
    // A signature without a parameter list gives everything after its last outer space.
    return signature.substr(start);
}

std::string_view short_source_path(std::string_view path) {
    constexpr std::string_view root = VLM_SOURCE_ROOT;
    const auto same = [](char a, char b) {
        auto norm = [](char ch) {
            if (ch == '\\') return '/';
            return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
        };
        return norm(a) == norm(b);
    };
    // Slashes of either kind and letters of either case compare as equal. The path must be longer
    // than the root, so the comparison stays inside it and something remains to return.
    if (!root.empty() && path.size() > root.size() && std::equal(root.begin(), root.end(), path.begin(), same)) {
        path.remove_prefix(root.size());
        while (!path.empty() && (path.front() == '/' || path.front() == '\\'))
            path.remove_prefix(1);
        return path;
    }
    // Strips leading relative steps one at a time: "../../src/a.cpp" becomes "src/a.cpp".
    for (;;) {
        if (path.starts_with("./") || path.starts_with(".\\"))
            path.remove_prefix(2);
        else if (path.starts_with("../") || path.starts_with("..\\"))
            path.remove_prefix(3);
        else
            return path;
    }
}

std::uint64_t current_thread_id() {
    // Asked for once per thread, as the id is part of each line.
    thread_local const std::uint64_t id = os::thread_id();
    return id;
}

// Fills the buffer from its end, as the lowest digit comes out first: 407 writes '7', '0', '4'.
// The result points into `buffer` and lives no longer than it. The largest 64-bit value has 20
// digits, so 24 bytes are enough.
std::string_view decimal_digits(std::uint64_t value, char (&buffer)[24]) noexcept {
    std::size_t pos = sizeof buffer;
    do {
        buffer[--pos] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return {buffer + pos, sizeof buffer - pos};
}

std::string_view hex_digits(std::uint64_t value, char (&buffer)[24]) noexcept {
    static constexpr char digits[] = "0123456789abcdef";
    std::size_t pos = sizeof buffer;
    // The test comes after the first digit, so zero gives "0x0" and not a bare prefix. At most 16
    // digits and the prefix take 18 of the 24 bytes.
    do {
        buffer[--pos] = digits[value & 15];
        value >>= 4;
    } while (value != 0);
    // The prefix is written backwards too, 'x' before '0'; 255 gives "0xff".
    buffer[--pos] = 'x';
    buffer[--pos] = '0';
    return {buffer + pos, sizeof buffer - pos};
}

} // namespace vlm::log
