#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <vlm/render/simd_path.hpp>
#include <vlm/save/json.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::app {

enum class InsightCurve : std::uint8_t { cash = 0, profit = 1, population = 2, price = 3 };
enum class InsightRange : std::uint8_t { one_year = 0, five_years = 1, all = 2 };

/// The company's key figures in one game month.
struct InsightSample {
    std::int16_t year = 0;
    std::uint8_t month = 0;
    std::int64_t cash = 0;
    std::int64_t profit = 0;
    std::int32_t population = 0;
    std::int32_t price = 0;

    /// The figure of the curve; 0 for a value outside the enumeration.
    std::int64_t value(InsightCurve curve) const;
    bool operator==(const InsightSample&) const = default;
};

/// What one vehicle slot earned, cost and carried in this and the previous fiscal year.
struct VehicleInsight {
    bool present = false;
    std::uint8_t model = 0;
    std::int16_t since_year = 0;
    std::uint8_t since_month = 0;
    std::int64_t revenue = 0;
    std::int64_t costs = 0;
    std::int64_t last_revenue = 0;
    std::int64_t last_costs = 0;
    std::int64_t load_sum = 0; ///< load readings in per mille, one per tick in service
    std::int64_t load_count = 0;
    bool operator==(const VehicleInsight&) const = default;
};

/// The newest 12, the newest 60 or all of the samples (oldest first).
std::span<const InsightSample> recent_samples(std::span<const InsightSample> samples, InsightRange range);

/// The running game's history: a sample per game month and a record per vehicle slot. It lives
/// beside the simulation and travels in the save's sidecar as "history".
class Insights {
public:
    static constexpr std::size_t max_samples = 12'000; ///< a thousand years of months
    static constexpr std::size_t slots = sim::transport::Network::vehicle_count;

    std::vector<InsightSample> samples;
    std::array<VehicleInsight, slots> vehicles{};
    std::int32_t last_date = 0; ///< year x 512 + month x 32 + day of the previous observation
    std::int16_t last_year = 0;
    std::uint8_t last_month = 0; ///< 0: nothing observed or loaded yet

    /// Called after every tick: the month's sample, the April roll of the fiscal year and each
    /// vehicle's revenue, costs and load. Without a network only the samples and dates are kept.
    /// `path` caps the vector width the slots are read at; every path gives the same record.
    void observe(const sim::GameState& state, const sim::transport::Network* network,
                 render::SimdPath path = render::best_simd_path());
    /// The record of a sidecar: every bad part is logged (and appended to `warnings` when given)
    /// and dropped; never throws for bad content.
    static Insights from_json(const save::Json& value, std::vector<std::string>* warnings = nullptr);
    save::Json to_json() const;
    /// Appends the text `to_json()` dumps, as it would stand at `depth` of a document (a pretty
    /// document's final line feed left to it), written without building the value.
    void append_json(std::string& out, bool pretty = false, int depth = 0) const;
    /// No sample and no vehicle record: a save leaves the record out.
    bool empty() const;
    /// The newest 12, the newest 60 or all samples.
    std::span<const InsightSample> recent(InsightRange range) const;

    bool operator==(const Insights&) const = default;

private:
    /// Each slot's two day counters as the previous observation saw them (revenue in the low
    /// half), kept apart from the records and padded to whole vectors so that all slots are read
    /// and written a vector at a time; 0 where the bit of `reading_valid_` is clear.
    alignas(32) std::array<std::uint32_t, 64> readings_{};
    std::uint64_t reading_valid_ = 0;

    /// The vector path pays for every slot alike; below this many vehicles the plain one is quicker.
    static constexpr std::size_t vector_path_from = 16;
    /// How many slots held a vehicle at the previous observation, which picks the next one's path:
    /// a hint for speed, no part of the record (any two are equal).
    struct SlotHint {
        std::size_t occupied = slots;
        /// A record was read with a load sum or count the vector path could carry past the 64-bit
        /// limit: the plain path, which halves them first, takes every observation.
        bool large_loads = false;
        bool operator==(const SlotHint&) const { return true; }
    } hint_;

    /// One slot's observation, the whole rule; the vector path leaves it the slots whose record
    /// starts again.
    void observe_slot(std::size_t slot, const sim::transport::Vehicle& vehicle, bool same_day,
                      std::span<const std::uint8_t> capacities, const sim::transport::Tables& tables);
};

} // namespace vlm::app
