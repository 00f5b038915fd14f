// The crash handler's POSIX part: the fatal signals, the signal stacks, the process's module map
// and the report file, each written without allocating so that it works while the process crashes.
#include "crash_internal.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace vlm::crash {
namespace {

// Big enough for the unwinder and the symbolizer, which run on it too.
constexpr std::size_t signal_stack_bytes = 256 * 1024;

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};

// The process's mappings as /proc/self/maps lists them, read while crashing into a static
// buffer (no allocation, no loader lock), so that each raw frame can name its module and offset.
char maps_text[256 * 1024];
std::size_t maps_size = 0;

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

} // namespace

void detail::read_modules() noexcept {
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

bool detail::find_module(std::uint64_t address, std::string_view& path, std::uint64_t& base) noexcept {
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

namespace {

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
    detail::handle_crash(reason.view());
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

thread_local void* t_signal_stack = nullptr;

} // namespace

UtcTime utc_now() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return utc_from_seconds(static_cast<std::int64_t>(now.tv_sec));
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

void write_stderr(std::string_view text) noexcept {
    // Failed writes to the terminal are not reported; there is nowhere left to report them.
    write_all(STDERR_FILENO, text);
}

std::string_view platform_text() noexcept {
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

void wait_a_second() noexcept {
    timespec second{1, 0};
    ::nanosleep(&second, nullptr);
}

int create_report_file(const char* path, bool& name_taken) noexcept {
    int fd = -1;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    name_taken = fd < 0 && errno == EEXIST;
    return fd;
}

void close_report_file(int fd) noexcept {
    ::close(fd);
}

void install_signal_handlers() {
    struct sigaction action = {};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatal_signals)
        ::sigaction(signal, &action, nullptr);
    ensure_signal_stack();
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
