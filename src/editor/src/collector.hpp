#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/editor/validate.hpp>

namespace vlm::sim::transport {
class Network;
}
namespace vlm::save {
struct AvImage;
}
namespace vlm::sim::city {
struct Subsidiaries;
}

namespace vlm::editor::detail {

/// Gathers the findings of one validation run or one folder check: at most 200 listed per rule,
/// the rest counted and summarised by `finish`, which also sorts them.
class Collector {
public:
    static constexpr std::uint32_t listed_per_rule = 200;

    explicit Collector(bool shipped) : shipped_(shipped) {}

    /// An id that is not in the rule table is logged and dropped.
    void add(std::string_view rule, int x, int y, std::string text, std::optional<Severity> severity = std::nullopt);
    std::vector<Finding> finish();

private:
    Severity default_severity(const Rule& rule) const;

    bool shipped_ = false;
    std::map<std::string_view, std::uint32_t> counts_;
    std::vector<Finding> findings_;
};

/// The checks over the parts of a document's model; each reports through the collector. None
/// changes what it reads: where one must try a change it works on a copy.
struct CheckInput {
    const sim::transport::Network& network;
    const save::AvImage& state;
    const sim::city::Subsidiaries& subsidiaries;
    std::span<const std::uint8_t> av;
    std::span<const std::uint8_t> at;
    bool modified = false;
    bool with_tables = false;
};
void run_checks(const CheckInput& input, Collector& out);

} // namespace vlm::editor::detail
