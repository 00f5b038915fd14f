#include "crash_internal.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <fcntl.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <boost/core/demangle.hpp>
#include <boost/stacktrace.hpp>

#include <vlm/core/version.hpp>

namespace vlm::crash {
namespace {

constexpr std::size_t path_capacity = 4096;
// Room left in the path buffer for "/", the longest stem and the extension.
constexpr std::size_t name_room = 64;
constexpr std::size_t max_frames = 128;
constexpr int report_name_attempts = 100;
// Big enough for the unwinder and the symbolizer, which run on it too.
constexpr std::size_t signal_stack_bytes = 256 * 1024;

struct CrashState {
    std::mutex mutex;
    Options options;
    FixedText<path_capacity> dir_utf8;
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

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};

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

void write_stderr(std::string_view text) noexcept {
    write_fd(STDERR_FILENO, text);
}

constexpr std::string_view platform_text() {
#if defined(__clang__)
    return "Linux, Clang " __clang_version__
#elif defined(__GNUC__)
    return "Linux, GCC " __VERSION__
#else
    return "Linux, unknown compiler"
#endif
#ifdef NDEBUG
           ", release";
#else
           ", debug";
#endif
}

// ---- the owner word ----

bool lock_report(bool wait) noexcept {
    const std::uint64_t self = log::current_thread_id();
    for (;;) {
        std::uint64_t expected = 0;
        if (report_owner.compare_exchange_strong(expected, self)) return true;
        if (expected == self || !wait) return false;
        // Another thread writes a report. A crash report ends the process; a report on demand
        // releases the word, and then this thread writes its own.
        timespec second{1, 0};
        ::nanosleep(&second, nullptr);
    }
}

void unlock_report() noexcept {
    report_owner.store(0);
}

// ---- modules of the raw frames ----

// The process's mappings as /proc/self/maps lists them, read while crashing into a static
// buffer (no allocation, no loader lock), so that each raw frame can name its module and offset.
char maps_text[256 * 1024];
std::size_t maps_size = 0;

void read_maps() noexcept {
    maps_size = 0;
    int fd = -1;
    do {
        fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    while (maps_size < sizeof maps_text) {
        const ssize_t n = ::read(fd, maps_text + maps_size, sizeof maps_text - maps_size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        maps_size += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    std::string_view path;
};

bool take_hex(std::string_view& text, std::uint64_t& value) noexcept {
    value = 0;
    std::size_t i = 0;
    for (; i < text.size() && i < 16; ++i) {
        const char ch = text[i];
        const int digit = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
        if (digit < 0) break;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    text.remove_prefix(i);
    return i > 0;
}

void skip_field(std::string_view& text) noexcept {
    while (!text.empty() && text.front() != ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
}

/// "start-end perms offset dev inode   path"
bool parse_mapping(std::string_view line, Mapping& mapping) noexcept {
    if (!take_hex(line, mapping.start) || line.empty() || line.front() != '-') return false;
    line.remove_prefix(1);
    if (!take_hex(line, mapping.end)) return false;
    skip_field(line); // the end's separator
    skip_field(line); // permissions
    if (!take_hex(line, mapping.offset)) return false;
    skip_field(line); // the offset's separator
    skip_field(line); // device
    skip_field(line); // inode
    mapping.path = line;
    return true;
}

/// The next complete line of `rest` that parses; a line cut off at the buffer's end is dropped.
bool next_mapping(std::string_view& rest, Mapping& mapping) noexcept {
    for (;;) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) return false;
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (parse_mapping(line, mapping)) return true;
    }
}

/// The file mapped at `address` and the address its first byte would have, when there is one.
bool find_module(std::uint64_t address, std::string_view& path, std::uint64_t& base) noexcept {
    const std::string_view all(maps_text, maps_size);
    std::string_view rest = all;
    Mapping mapping;
    path = {};
    while (next_mapping(rest, mapping)) {
        if (address >= mapping.start && address < mapping.end) {
            if (mapping.path.empty() || mapping.path.front() != '/') return false;
            path = mapping.path;
            break;
        }
    }
    if (path.empty()) return false;
    base = ~std::uint64_t{0};
    rest = all;
    while (next_mapping(rest, mapping))
        if (mapping.path == path && mapping.start >= mapping.offset)
            base = std::min(base, mapping.start - mapping.offset);
    return base <= address;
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
    read_maps();
    char digits[24];
    for (std::size_t i = 0; i < count; ++i) {
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(raw_frames[i]));
        writer("#");
        writer(log::decimal_digits(i, digits));
        writer(" ");
        writer(log::hex_digits(address, digits));
        std::string_view module;
        std::uint64_t base = 0;
        if (find_module(address, module, base)) {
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
        for (const auto& [key, value] : provider()) {
            writer(key);
            writer(": ");
            writer(value);
            writer("\n");
        }
    } catch (const std::exception& e) {
        writer("(app info provider failed: ");
        writer(e.what());
        writer(")\n");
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
    writer(log::decimal_digits(static_cast<std::uint64_t>(::getpid()), digits));
    writer("\nthread:   t");
    writer(log::decimal_digits(log::current_thread_id(), digits));
    writer("\nplatform: ");
    writer(platform_text());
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

bool write_report_file(std::string_view reason, FixedText<64>& stem) noexcept {
    CrashState& s = state();
    if (!s.installed.load()) {
        write_stderr("velmora: crash before vlm::crash::install(); no report written. Reason: ");
        write_stderr(reason);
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
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) break; // no other name in this folder will do better
    }
    if (fd < 0) {
        write_stderr("velmora: cannot create a crash report in ");
        write_stderr(s.dir_utf8.view());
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
    ::close(fd);
    return true;
}

void handle_crash(std::string_view reason) noexcept {
    if (!lock_report(true)) return;
    FixedText<64> stem;
    if (write_report_file(reason, stem)) {
        write_stderr("velmora: crashed (");
        write_stderr(reason);
        write_stderr("); report written to ");
        write_stderr(state().dir_utf8.view());
        write_stderr("/");
        write_stderr(stem.view());
        write_stderr(".txt\n");
    }
}

// ---- the handlers ----

std::string_view signal_name(int signal) noexcept {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

std::string_view signal_code_name(int signal, int code) noexcept {
    switch (code) {
    case SI_USER:
        return "SI_USER";
    case SI_KERNEL:
        return "SI_KERNEL";
    case SI_QUEUE:
        return "SI_QUEUE";
    case SI_TKILL:
        return "SI_TKILL";
    default:
        break;
    }
    switch (signal) {
    case SIGSEGV:
        switch (code) {
        case SEGV_MAPERR:
            return "SEGV_MAPERR";
        case SEGV_ACCERR:
            return "SEGV_ACCERR";
        default:
            break;
        }
        break;
    case SIGBUS:
        switch (code) {
        case BUS_ADRALN:
            return "BUS_ADRALN";
        case BUS_ADRERR:
            return "BUS_ADRERR";
        case BUS_OBJERR:
            return "BUS_OBJERR";
        default:
            break;
        }
        break;
    case SIGILL:
        switch (code) {
        case ILL_ILLOPC:
            return "ILL_ILLOPC";
        case ILL_ILLOPN:
            return "ILL_ILLOPN";
        case ILL_ILLADR:
            return "ILL_ILLADR";
        case ILL_ILLTRP:
            return "ILL_ILLTRP";
        case ILL_PRVOPC:
            return "ILL_PRVOPC";
        case ILL_PRVREG:
            return "ILL_PRVREG";
        case ILL_COPROC:
            return "ILL_COPROC";
        case ILL_BADSTK:
            return "ILL_BADSTK";
        default:
            break;
        }
        break;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return "FPE_INTDIV";
        case FPE_INTOVF:
            return "FPE_INTOVF";
        case FPE_FLTDIV:
            return "FPE_FLTDIV";
        case FPE_FLTOVF:
            return "FPE_FLTOVF";
        case FPE_FLTUND:
            return "FPE_FLTUND";
        case FPE_FLTRES:
            return "FPE_FLTRES";
        case FPE_FLTINV:
            return "FPE_FLTINV";
        case FPE_FLTSUB:
            return "FPE_FLTSUB";
        default:
            break;
        }
        break;
    case SIGTRAP:
        switch (code) {
        case TRAP_BRKPT:
            return "TRAP_BRKPT";
        case TRAP_TRACE:
            return "TRAP_TRACE";
        default:
            break;
        }
        break;
    default:
        break;
    }
    return "code";
}

/// "SIGSEGV (SEGV_MAPERR, code 1) at 0x401a2b, writing 0x10": signal, code, the instruction and,
/// for memory faults, the data address with the access that failed.
void describe_signal(int signal, const siginfo_t* info, const void* context, FixedText<512>& reason) noexcept {
    reason.append(signal_name(signal));
    if (signal == SIGABRT && (!info || info->si_code == SI_TKILL || info->si_code == SI_USER)) {
        reason.append(" (abort() called)");
        return;
    }
    if (!info) return;
    const int code = info->si_code;
    reason.append(" (").append(signal_code_name(signal, code)).append(", code ");
    if (code < 0) reason.append("-");
    reason.append_decimal(static_cast<std::uint64_t>(code < 0 ? -static_cast<std::int64_t>(code) : code)).append(")");
    if (code <= 0) {
        // Sent by a process: no faulting instruction.
        reason.append(" from process ").append_decimal(static_cast<std::uint64_t>(info->si_pid));
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
#if defined(__x86_64__)
    if (context) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        reason.append(" at ").append_hex(static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]));
        // Page faults carry the access kind in the error code: bit 1 a write, bit 4 an instruction fetch.
        constexpr greg_t page_fault = 14;
        if (signal == SIGSEGV && uc->uc_mcontext.gregs[REG_TRAPNO] == page_fault) {
            const greg_t error = uc->uc_mcontext.gregs[REG_ERR];
            reason.append((error & 0x10) ? ", executing " : (error & 0x2) ? ", writing " : ", reading ");
            reason.append_hex(address);
            return;
        }
    }
#else
    (void)context;
#endif
    if (signal == SIGSEGV || signal == SIGBUS) reason.append(", address ").append_hex(address);
}

void on_signal(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    FixedText<512> reason;
    describe_signal(signal, info, context, reason);
    handle_crash(reason.view());
    // End with the signal's own status: the default action, raised again with the signal unblocked.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    errno = saved_errno;
}

std::string describe_current_exception() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return "std::terminate called without an active exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return "unhandled C++ exception " + boost::core::demangle(typeid(e).name()) + ": " + e.what();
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
    handle_crash(described ? std::string_view(reason) : "std::terminate (could not describe the exception)");
    // abort raises SIGABRT on this thread; its handler finds the report owned here and adds nothing.
    std::abort();
}

void install_os_handlers() {
    struct sigaction action = {};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatal_signals)
        ::sigaction(signal, &action, nullptr);
    detail::ensure_signal_stack();
    // The unwinder sets itself up on first use; do that now rather than while crashing.
    boost::stacktrace::safe_dump_to(raw_frames, sizeof raw_frames);
}

thread_local void* t_signal_stack = nullptr;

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

UtcTime utc_now() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return utc_from_seconds(static_cast<std::int64_t>(now.tv_sec));
}

// ---- public operations ----

bool install(const Options& options, std::string* error) {
    VLM_LOG_SCOPE("CrashInstall", "dir={}", log::to_utf8(options.dir));
    std::error_code ec;
    std::filesystem::path absolute;
    if (!options.dir.empty()) {
        absolute = std::filesystem::absolute(options.dir, ec);
        if (!ec) std::filesystem::create_directories(absolute, ec);
    }
    const std::string absolute_utf8 = log::to_utf8(absolute);
    if (ec || options.dir.empty() || absolute_utf8.size() + name_room >= path_capacity) {
        const std::string message = "cannot use crash report folder '" + log::to_utf8(options.dir) +
                                    "': " + (ec ? ec.message() : std::string("empty or too long"));
        VLM_LOG("core", error, "{}", message);
        if (error) *error = message;
        return false;
    }
    {
        CrashState& s = state();
        std::lock_guard lock(s.mutex);
        s.options = options;
        s.options.dir = absolute;
        s.dir_utf8.clear();
        s.dir_utf8.append(absolute_utf8);
        if (!s.installed.load()) {
            std::set_terminate(on_terminate);
            install_os_handlers();
            s.installed.store(true);
        }
    }
    VLM_LOG("core", debug, "crash handler installed, reports go to '{}'", absolute_utf8);
    return true;
}

std::filesystem::path write_report(std::string_view reason) {
    if (!lock_report(false)) {
        VLM_LOG("core", error, "crash report not written (another report is in progress), reason: {}", reason);
        return {};
    }
    log::flush();
    FixedText<64> stem;
    const bool written = write_report_file(reason, stem);
    unlock_report();
    if (!written) {
        VLM_LOG("core", error, "crash report not written to '{}', reason: {}", log::to_utf8(report_dir()), reason);
        return {};
    }
    const auto path = report_dir() / (std::string(stem.view()) + ".txt");
    VLM_LOG("core", info, "report written to '{}' (reason: {})", log::to_utf8(path), reason);
    return path;
}

std::filesystem::path report_dir() {
    CrashState& s = state();
    std::lock_guard lock(s.mutex);
    return s.options.dir;
}

namespace detail {

bool write_all(int fd, std::string_view text) noexcept {
    constexpr std::size_t chunk = 1 << 20;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), std::min(text.size(), chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::function<AppInfo()> installed_app_info() {
    CrashState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.installed.load()) return {};
    return s.options.app_info;
}

void ensure_signal_stack() noexcept {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0) return;
    if (!(current.ss_flags & SS_DISABLE)) return; // the thread has one (ours or a sanitizer's)
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* memory =
        ::mmap(nullptr, signal_stack_bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    // A guard page below the stack, so that an overflow of the handler itself faults cleanly.
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = signal_stack_bytes;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, signal_stack_bytes + page);
        return;
    }
    t_signal_stack = memory;
}

void release_signal_stack() noexcept {
    if (!t_signal_stack) return;
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    if (::sigaltstack(&disable, nullptr) != 0) return; // still in use: leave it mapped
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    ::munmap(t_signal_stack, signal_stack_bytes + page);
    t_signal_stack = nullptr;
}

} // namespace detail

} // namespace vlm::crash
