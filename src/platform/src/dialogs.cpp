#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <vlm/core/os.hpp>

#include "sdl_support.hpp"

namespace vlm::platform {

namespace {

/// A dialog child and the worker that waits for it.
struct RunningDialog {
    std::shared_ptr<vlm::os::ChildProcess> child;
    std::shared_ptr<std::atomic<bool>> done;
    std::thread worker;
};

std::mutex running_mutex;
std::vector<RunningDialog> running_dialogs;

} // namespace

namespace detail {

void end_file_dialogs() {
    std::vector<RunningDialog> ending;
    {
        const std::lock_guard lock(running_mutex);
        ending.swap(running_dialogs);
    }
    for (auto& dialog : ending) {
        dialog.child->terminate();
        dialog.worker.join();
    }
}

} // namespace detail

} // namespace vlm::platform
