#pragma once
#include <functional>
#include <string_view>

#include <vlm/cli/cli.hpp>
#include <vlm/content/content_error.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>

namespace vlm::cli {

/// Runs a long piece of work with Ctrl-C and termination requests caught: they stop it through the
/// content library's cancel path (ImportCancelled), which leaves nothing half-written behind, and
/// the command ends with the status that shells give the signal (130 for SIGINT, 143 for SIGTERM).
/// A second signal ends the program at once.
inline int run_interruptible(std::string_view command, const std::function<int()>& work) {
    const os::InterruptCatcher catcher;
    try {
        return work();
    } catch (const content::ImportCancelled&) {
        const auto interrupt = os::caught_interrupt();
        if (!interrupt) throw;
        VLM_LOG("cli", warn, "{}: cancelled by {}", command, interrupt->name);
        return interrupt->exit_status;
    }
}

/// The same for a whole command.
inline int run_interruptible(std::string_view command, const Context& context, int (*handler)(const Context&)) {
    return run_interruptible(command, [&] { return handler(context); });
}

} // namespace vlm::cli
