#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#if defined(__clang__) && __clang_major__ < 15
namespace vlm::log {
// clang 14, the fuzzing compiler, cannot build std::source_location over libstdc++ 12; the call
// site's own file, line and signature stand in for it there.
struct SourceLocation {
    const char* file_;
    const char* function_;
    std::uint_least32_t line_;
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return 0; }
};
} // namespace vlm::log
#define VLM_CURRENT_LOCATION (::vlm::log::SourceLocation{__FILE__, __PRETTY_FUNCTION__, __LINE__})
// As a default argument the caller's place comes from the compiler's builtins, which are taken where
// the call is written.
#define VLM_CALLER_LOCATION (::vlm::log::SourceLocation{__builtin_FILE(), __builtin_FUNCTION(), __builtin_LINE()})
#else
#include <source_location>
namespace vlm::log {
using SourceLocation = std::source_location;
} // namespace vlm::log
#define VLM_CURRENT_LOCATION (std::source_location::current())
#define VLM_CALLER_LOCATION (std::source_location::current())
#endif

namespace vlm::log {

/// Severity of a log line; `off` silences a category.
enum class Level : std::uint8_t { trace = 0, debug = 1, info = 2, warn = 3, error = 4, fatal = 5, off = 6 };

/// The set-up handed to `init`; a default-constructed record is the default set-up.
struct Config {
    std::string default_levels; ///< the program's built-in level spec, applied first
    std::string levels;         ///< the user's level spec (command line), applied last
    std::filesystem::path file; ///< log file; empty means no file
    std::uint64_t max_file_size = 5'242'880;
    std::uint64_t max_files = 3;     ///< rotated files kept besides the current one
    bool console = false;            ///< also write every line to standard error
    std::uint64_t ring_lines = 256;  ///< slots of the in-memory ring; 0 is taken as 1
    Level ring_level = Level::debug; ///< lines from this level on are kept in the ring
    bool use_environment = true;     ///< read VELMORA_LOG
};

/// One named category. Records never move and are never removed, so call sites
/// keep a reference to theirs for the life of the process.
struct Category {
    explicit Category(std::string n) : name(std::move(n)) {}
    std::string name;
    std::atomic<Level> level{Level::info};      ///< lines below it do not reach the sinks
    std::atomic<Level> threshold{Level::debug}; ///< calls below it are not formatted at all
};

struct ModuleLevel {
    std::string name;
    Level level;
    bool operator==(const ModuleLevel&) const = default;
};

/// A parsed level spec: an optional default level and per-category levels in spec order.
struct LevelSpec {
    std::optional<Level> default_level;
    std::vector<ModuleLevel> modules;
};

/// Allocation-free output for crash-time dumps: `write(context, piece)` once per piece of text.
struct RawWriter {
    void* context = nullptr;
    void (*write)(void* context, std::string_view text) = nullptr;
    void operator()(std::string_view text) const { write(context, text); }
};

bool init(const Config& config, std::string* error = nullptr);
void shutdown();
void flush();

Category& category(std::string_view name);

/// Formats and emits one line; never throws.
void write(Category& category, Level level, const SourceLocation& location, std::string_view format,
           fmt::format_args args) noexcept;

std::optional<LevelSpec> parse_level_spec(std::string_view spec, std::string* error);
bool apply_level_spec(std::string_view spec, std::string* error);
std::optional<Level> parse_level(std::string_view text);
Level level_of(std::string_view name);
std::string_view level_name(Level level);

std::vector<std::string> recent_lines();
std::uint64_t write_recent_lines(const RawWriter& writer);
std::vector<std::filesystem::path> log_files();

std::string to_utf8(const std::filesystem::path& path);
/// Bytes made safe for a log line: control bytes, the C1 controls, U+2028/U+2029 and bytes that are
/// not UTF-8 become "\xNN" per byte; input beyond `max` bytes is cut.
std::string printable(std::string_view bytes, std::size_t max = 256);
/// A path as a log line or a message shows it: its UTF-8 text made printable, cut at `max` bytes.
std::string path_text(const std::filesystem::path& path, std::size_t max = 1024);
std::string_view short_function_name(std::string_view signature);
std::string_view short_source_path(std::string_view path);
std::uint64_t current_thread_id();

/// Allocation-free number texts for crash-time code; `buffer` must hold 24 chars.
std::string_view decimal_digits(std::uint64_t value, char (&buffer)[24]) noexcept;
std::string_view hex_digits(std::uint64_t value, char (&buffer)[24]) noexcept;

namespace detail {
template <typename... Args>
void emit(Category& category, Level level, const SourceLocation& location, std::string_view format,
          const Args&... args) noexcept {
    write(category, level, location, format, fmt::make_format_args(args...));
}
} // namespace detail

// ---- per-thread scopes ----

/// One recorded scope. The pointers point to static strings; only the message is copied.
struct ScopeSlot {
    const char* name = nullptr;
    const char* function = nullptr;
    const char* file = nullptr;
    std::uint32_t line = 0;
    char message[192] = {};
};

inline constexpr int scope_slots = 32;
inline constexpr int scope_registry_size = 256;

/// A thread's scopes, in its own thread-local storage; read lock-free by a crashing thread.
struct ScopeTable {
    std::atomic<std::int32_t> depth{0};
    std::uint64_t thread_id = 0;
    ScopeSlot slots[scope_slots];
};

struct ScopeInfo {
    std::string name;
    std::string function;
    std::string file;
    std::string message;
    std::uint32_t line = 0;
};

/// The registry of live threads' tables that crash reports walk.
extern std::atomic<ScopeTable*> scope_registry[scope_registry_size];

ScopeSlot* scope_enter(const char* name, const SourceLocation& location) noexcept;
void scope_message(ScopeSlot* slot, std::string_view format, fmt::format_args args) noexcept;
void scope_exit() noexcept;
std::vector<ScopeInfo> current_scopes();
void write_all_scopes(const RawWriter& writer);
void write_thread_scopes(const RawWriter& writer, const ScopeTable& table, bool crashing);

/// Closes the scope opened beside it on every way out of the block.
class ScopeGuard {
public:
    ScopeGuard() = default;
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() { scope_exit(); }
};

namespace detail {
inline void scope_open(const SourceLocation& location, const char* name) noexcept {
    scope_enter(name, location);
}
template <typename... Args>
void scope_open(const SourceLocation& location, const char* name, std::string_view format,
                const Args&... args) noexcept {
    if (ScopeSlot* slot = scope_enter(name, location)) scope_message(slot, format, fmt::make_format_args(args...));
}
} // namespace detail

} // namespace vlm::log

#define VLM_LOG_CONCAT_INNER(a, b) a##b
#define VLM_LOG_CONCAT(a, b) VLM_LOG_CONCAT_INNER(a, b)

/// VLM_LOG("core", info, "opened {}", name): one log line in a category at a level
/// (trace, debug, info, warn, error, fatal). The category record is looked up once per call site,
/// and the arguments are formatted only when the level passes the category's threshold.
#define VLM_LOG(category_name, level_word, ...)                                                                        \
    do {                                                                                                               \
        static ::vlm::log::Category& vlm_log_category_ = ::vlm::log::category(category_name);                          \
        if (vlm_log_category_.threshold.load(std::memory_order_relaxed) <= ::vlm::log::Level::level_word)              \
            ::vlm::log::detail::emit(vlm_log_category_, ::vlm::log::Level::level_word, VLM_CURRENT_LOCATION,           \
                                     __VA_ARGS__);                                                                     \
    } while (false)

/// VLM_LOG_SCOPE("ImportJob") or VLM_LOG_SCOPE("run_game", "data={} frames={}", data, frames):
/// records what this thread is doing until the end of the enclosing block, for crash reports.
#define VLM_LOG_SCOPE(...)                                                                                             \
    ::vlm::log::detail::scope_open(VLM_CURRENT_LOCATION, __VA_ARGS__);                                                 \
    ::vlm::log::ScopeGuard VLM_LOG_CONCAT(vlm_log_scope_guard_, __LINE__)
