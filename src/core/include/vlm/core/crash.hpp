#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/core/log.hpp>

namespace vlm::crash {

/// Key and value lines (UTF-8) that a program adds to its crash reports and support bundles.
using AppInfo = std::vector<std::pair<std::string, std::string>>;

/// What a program hands the crash handler at start-up.
struct Options {
    std::filesystem::path dir;         ///< the report folder; empty is refused
    std::function<AppInfo()> app_info; ///< called while a report is written; may be empty
    bool write_minidump = true;        ///< ask for a memory dump beside each report
    std::string program = "velmora";   ///< the name that starts the handler's lines on standard error
};

/// Takes the folder, provider, dump switch and program name, and installs the handlers once per
/// process. Returns false, with the message in `*error`, when the folder cannot be used; an accepted
/// folder then stays as it was. While no folder was ever accepted, a refused call still installs the
/// handlers and keeps its message, so that a crash says why it left no report.
bool install(const Options& options, std::string* error = nullptr);

/// Writes one report now from the calling thread; returns its path, or an empty path when none was written.
std::filesystem::path write_report(std::string_view reason);

/// The installed absolute report folder; empty before the first accepted `install`.
std::filesystem::path report_dir();

/// Text in a fixed buffer for code that runs while the process is crashing: appends never
/// allocate and drop what would not fit; at most N-1 bytes are used and the text stays NUL-terminated.
template <std::size_t N>
class FixedText {
public:
    FixedText& append(std::string_view text) noexcept {
        for (const char ch : text) {
            if (length_ + 1 >= N) break;
            data_[length_++] = ch;
        }
        data_[length_] = '\0';
        return *this;
    }
    FixedText& append_decimal(std::uint64_t value) noexcept {
        char digits[24];
        return append(log::decimal_digits(value, digits));
    }
    FixedText& append_hex(std::uint64_t value) noexcept {
        char digits[24];
        return append(log::hex_digits(value, digits));
    }
    /// Decimal with a leading "0" below 10.
    FixedText& append_two_digits(std::uint64_t value) noexcept {
        if (value < 10) append("0");
        return append_decimal(value);
    }
    void clear() noexcept {
        length_ = 0;
        data_[0] = '\0';
    }

    std::string_view view() const noexcept { return {data_, length_}; }
    const char* c_str() const noexcept { return data_; }
    std::size_t size() const noexcept { return length_; }

private:
    char data_[N] = {};
    std::size_t length_ = 0;
};

/// A UTC time in whole seconds, in the proleptic Gregorian calendar.
struct UtcTime {
    std::int64_t year = 1970;
    unsigned month = 1; ///< 1 to 12
    unsigned day = 1;   ///< 1 to 31
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

/// The civil time of a count of seconds since 1970 (negative counts lie before it). No library time call.
UtcTime utc_from_seconds(std::int64_t seconds) noexcept;
/// The system clock's current time.
UtcTime utc_now() noexcept;

/// "2026-12-21 09:05:03 UTC"
template <std::size_t N>
void format_utc_text(const UtcTime& time, FixedText<N>& out) noexcept {
    if (time.year < 0) out.append("-");
    out.append_decimal(static_cast<std::uint64_t>(time.year < 0 ? -time.year : time.year)).append("-");
    out.append_two_digits(time.month).append("-").append_two_digits(time.day).append(" ");
    out.append_two_digits(time.hour).append(":").append_two_digits(time.minute).append(":");
    out.append_two_digits(time.second).append(" UTC");
}

/// "20261221T090503Z": the stamp in report and bundle names.
template <std::size_t N>
void format_utc_stamp(const UtcTime& time, FixedText<N>& out) noexcept {
    if (time.year < 0) out.append("-");
    out.append_decimal(static_cast<std::uint64_t>(time.year < 0 ? -time.year : time.year));
    out.append_two_digits(time.month).append_two_digits(time.day).append("T");
    out.append_two_digits(time.hour).append_two_digits(time.minute).append_two_digits(time.second).append("Z");
}

} // namespace vlm::crash
