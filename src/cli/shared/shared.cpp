/*
 * Matches global options and writes program output so that a failed write to standard output still
 * reaches the exit code. Failures met while writing or flushing land in one process-wide error
 * number that keeps the first; checked_exit reads it through stdout_failure, which flushes what is
 * still buffered. The other functions build the command text, the log set-up and the crash folder
 * path.
 */
#include <vlm/cli/shared.hpp>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

#include <vlm/core/os_user.hpp>

namespace vlm::cli {

bool take_global_option(std::string_view name, std::span<const std::string_view> arguments, std::size_t& index,
                        std::string& value, std::string& error) {
    const std::string_view arg = arguments[index];
    if (!arg.starts_with(name)) return false;
    if (arg.size() == name.size()) {
        if (index + 1 >= arguments.size()) {
            error = "option " + std::string(name) + " needs a value";
            return true;
        }
        // Leaves the caller's index on the value, not past it; the "=" form does not move it.
        ++index;
        value = std::string(arguments[index]);
        return true;
    }
    // A longer option that merely begins with the name ends in false: for "--log", "--logs" has
    // 's' here, while "--log=" matches with an empty value.
    if (arg[name.size()] == '=') {
        value = std::string(arg.substr(name.size() + 1));
        return true;
    }
    return false;
}

std::string command_line_text(std::string_view program, std::span<const std::string_view> arguments) {
    std::string text(program);
    for (const auto arg : arguments) {
        text += ' ';
        text += arg;
    }
    return text;
}

log::Config program_log_config(std::string default_levels, std::string levels, std::filesystem::path file) {
    log::Config config;
    config.default_levels = std::move(default_levels);
    config.levels = std::move(levels);
    config.file = std::move(file);
    config.max_file_size = 5'242'880;
    config.max_files = 3;
    config.console = true;
    config.ring_lines = 256;
    config.ring_level = log::Level::debug;
    config.use_environment = true;
    return config;
}

namespace {

/// The error number of the first write to standard output that failed; 0 while none has.
int first_stdout_error = 0;

void note_stdout_error() {
    // A failed call may leave errno at 0; EIO then stands in, because 0 here means that nothing
    // has failed.
    if (first_stdout_error == 0) first_stdout_error = errno != 0 ? errno : EIO;
}

} // namespace

std::size_t write_text(std::FILE* stream, std::string_view text) {
    if (text.empty()) return 0;
    // Cleared first, so that a number left by an earlier, unrelated call is not recorded as this
    // write's reason.
    errno = 0;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stream);
    if (written != text.size() && stream == stdout) note_stdout_error();
    return written;
}

bool write_stdout(std::string_view text) {
    const bool written = write_text(stdout, text) == text.size();
    errno = 0;
    // fwrite may only have buffered the bytes, so a full device can first show up at this flush.
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed) note_stdout_error();
    return flushed && written;
}

std::string stdout_failure() {
    errno = 0;
    if (std::fflush(stdout) != 0) note_stdout_error();
    // A write that bypassed write_text leaves only the stream's error flag.
    if (first_stdout_error == 0 && std::ferror(stdout)) first_stdout_error = EIO;
    return first_stdout_error == 0 ? std::string() : std::generic_category().message(first_stdout_error);
}

int checked_exit(std::string_view label, int exit_code, bool logging) {
    const std::string failure = stdout_failure();
    if (failure.empty()) return exit_code;
    const std::string message = fmt::format("{}: writing to standard output failed: {}", label, failure);
    if (logging)
        VLM_LOG("cli", error, "{}", message);
    else
        write_text(stderr, message + "\n");
    // Codes from 128 up pass unchanged, so 130 stays 130, while 0 or 2 becomes 1.
    return exit_code >= 128 ? exit_code : 1;
}

std::filesystem::path temp_crash_dir(const std::filesystem::path& temp, std::string* warning) {
#ifdef _WIN32
    // The temporary folder is the user's own here.
    (void)warning;
    return temp / "Velmora" / "crash";
#else
    const std::filesystem::path shared = temp / "Velmora";
    const std::filesystem::path own = temp / fmt::format("Velmora-{}", os::user_id());
    const auto shared_why = os::make_private_folder(shared);
    if (!shared_why) return shared / "crash";
    // An empty answer means the folder can be used. The name with the user id is tried only after
    // the shared one was refused, and both reasons are kept for the warning.
    const auto own_why = os::make_private_folder(own);
    if (!own_why) return own / "crash";
    if (warning)
        *warning = fmt::format("no crash reports in this run: {} cannot be used ({}), nor {} ({})",
                               log::path_text(shared), *shared_why, log::path_text(own), *own_why);
    return {};
#endif
}

std::filesystem::path temp_crash_dir(std::string* warning) {
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    return temp_crash_dir(ec ? std::filesystem::path() : temp, warning);
}

} // namespace vlm::cli
