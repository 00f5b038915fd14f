#pragma once
#include <functional>
#include <string_view>

#include <vlm/cli/cli.hpp>
#include <vlm/content/content_error.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>

namespace vlm::cli {

/// What the opening or writing of an output file throws once an interrupt or termination request
/// stopped it: the command ends as cancelled, with the signal's status. It is an ImportCancelled, so
/// that work that catches the requests itself (run_interruptible) ends through its own cancel.
class WriteCancelled : public content::ImportCancelled {
public:
    explicit WriteCancelled(const os::Interrupt& noted) : interrupt(noted) {}
    os::Interrupt interrupt;
};

/// Opens and writes an output file with interrupts caught: a request stops the write at once, also
/// one waiting on a pipe whose reader does not read, or cancels it before its first rename, and
/// WriteCancelled carries it to the end of the command, which says "<command>: cancelled by
/// SIGINT". A write that got to its first rename is finished and reported as written; work that
/// fails by itself throws (or tests the note itself before it reports a failure). Before and after,
/// a request ends the program as it always does, so that a long computation is never kept waiting
/// for a poll.
template <typename Work>
auto write_interruptible(const Work& work) {
    const os::InterruptCatcher catcher;
    const auto throw_if_noted = [] {
        if (const auto interrupt = os::caught_interrupt()) throw WriteCancelled(*interrupt);
    };
    try {
        return work();
    } catch (const WriteCancelled&) {
        throw;
    } catch (...) {
        // Whatever failed once a request was noted failed because of it.
        throw_if_noted();
        throw;
    }
}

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
