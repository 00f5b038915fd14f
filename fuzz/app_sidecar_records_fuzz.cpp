// The message log and the monthly history come from a save's sidecar: any text gives a log within
// its limits and a history whose sums observation can still add to, and what is written back
// reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vlm/app/insights.hpp>
#include <vlm/app/message_log.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/save/json.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vlm::save::Json value;
    try {
        value = vlm::save::Json::parse(text);
    } catch (const vlm::formats::FormatError&) {
        return 0;
    }
    const vlm::save::Json* log_member = value.find("message_log");
    const vlm::save::Json* history_member = value.find("history");
    const vlm::save::Json& log_value = log_member ? *log_member : value;
    const vlm::save::Json& history_value = history_member ? *history_member : value;

    vlm::app::MessageLog log;
    check(log.from_json(log_value) == log.size());
    check(log.size() <= vlm::app::MessageLog::max_entries);
    for (std::uint64_t i = 0; i < log.size(); ++i)
        check(log.at(i).text.size() <= vlm::app::MessageLog::max_text);
    vlm::app::MessageLog back;
    back.from_json(log.to_json());
    check(back == log);

    std::vector<std::string> warnings;
    const vlm::app::Insights insights = vlm::app::Insights::from_json(history_value, &warnings);
    check(insights.samples.size() <= vlm::app::Insights::max_samples);
    constexpr std::int64_t limit = std::int64_t{1} << 52;
    for (const auto& v : insights.vehicles)
        check(v.load_sum >= 0 && v.load_sum <= limit && v.load_count >= 0 && v.load_count <= limit &&
              v.revenue >= -limit && v.revenue <= limit && v.costs >= -limit && v.costs <= limit);
    check(vlm::app::Insights::from_json(insights.to_json()) == insights);
    return 0;
}
