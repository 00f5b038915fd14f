#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <vlm/cli/cli.hpp>
#include <vlm/core/crash.hpp>
#include <vlm/core/log.hpp>

namespace {

void worker_body(std::atomic<bool>* started) {
    VLM_LOG_SCOPE("SelftestWorker", "worker={} job={}", 1, "idle");
    started->store(true);
    started->notify_one();
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

/// Returns once the worker has opened its scope, so that every report shows it.
void start_worker() {
    std::atomic<bool> started{false};
    std::thread worker(worker_body, &started);
    worker.detach();
    started.wait(false);
}

[[noreturn, gnu::noinline]] void throw_selftest_error(std::string_view kind) {
    throw std::runtime_error("selftest: unhandled exception (kind " + std::string(kind) + ")");
}

// Not inlined, so that stack traces name it.
[[gnu::noinline]] void crash_now(std::string_view kind) noexcept {
    VLM_LOG("cli", warn, "selftest-crash: crashing now ({})", kind);
    if (kind == "abort") std::abort();
    // The exception cannot leave this noexcept function: it ends in the terminate handler.
    if (kind == "exception") throw_selftest_error(kind);
    // Through a volatile address, so that the compiler neither sees nor drops the invalid store.
    volatile std::uintptr_t address = 0x10;
    *reinterpret_cast<volatile std::uint32_t*>(address) = 1;
}

[[gnu::noinline]] void tick_train(int train, int x, int y, std::string_view kind) {
    VLM_LOG_SCOPE("TickTrain", "train={} x={} y={}", train, x, y);
    VLM_LOG("cli", info, "selftest-crash: train {} at ({}, {})", train, x, y);
    crash_now(kind);
}

[[gnu::noinline]] void load_map(std::string_view file, int slot, std::string_view kind) {
    VLM_LOG_SCOPE("LoadMap", "file={} slot={}", file, slot);
    VLM_LOG("cli", info, "selftest-crash: loading map {} into slot {}", file, slot);
    tick_train(7, 17, 42, kind);
}

int run(const vlm::cli::Context& context) {
    const std::string_view kind = context.args.empty() ? std::string_view("segv") : context.args[0];
    if (context.args.size() > 1 || (kind != "segv" && kind != "abort" && kind != "exception")) {
        VLM_LOG("cli", error, "selftest-crash: expected one of segv, abort, exception, got '{}' ({} arguments)",
                vlm::log::printable(kind), context.args.size());
        return 2;
    }
    VLM_LOG_SCOPE("SelftestCrash", "kind={}", kind);

    // The tool's entry installed the handler over the crash folder; only its facts change here. A
    // folder it refused has been named once, and the crash then says that no report was written.
    if (!vlm::crash::report_dir().empty()) {
        vlm::crash::Options options;
        options.dir = context.crash_dir;
        options.app_info = [kind = std::string(kind)]() -> vlm::crash::AppInfo {
            return {
                {"edition", "selftest"}, {"game date", "1995-04-01"}, {"cash", "123456700"}, {"selftest kind", kind}};
        };
        options.write_minidump = true;
        options.program = "velmora-cli";
        vlm::crash::install(options);
    }

    start_worker();
    VLM_LOG("cli", info, "selftest-crash: starting, kind {}, reports in '{}'", kind,
            vlm::log::path_text(context.crash_dir));
    VLM_LOG("cli", debug, "selftest-crash: debug marker {}", 4711);
    load_map("SELFTEST.MAP", 3, kind);
    VLM_LOG("cli", error, "selftest-crash: still alive after crash kind {}", kind);
    return 1;
}

const vlm::cli::CommandRegistration registration({"selftest-crash", "[segv|abort|exception]",
                                                  "crash on purpose and write a crash report (test)", run});

} // namespace
