#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "exe_fixtures.hpp"

#include <vlm/sim/city/city_tables.hpp>
#include <vlm/sim/transport/tables.hpp>
#include <vlm/world/exe_tables.hpp>

namespace {

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Ranges windows_of(const std::vector<vlm::world::DgroupWindow>& windows) {
    Ranges ranges;
    for (const auto& window : windows)
        ranges.emplace_back(window.ds, window.ds + window.bytes.size());
    return ranges;
}

Ranges ranges_of(std::span<const vlm::sim::detail::DsRange> list) {
    Ranges ranges;
    for (const auto& range : list)
        ranges.emplace_back(range.start, range.end);
    return ranges;
}

// The reader copies exactly the stretches the table views hold, in every known build: a view filled
// from the reader's windows is complete, and no window is copied for nothing.
TEST(TableRanges, ReaderWindowsAreTheViewsRanges) {
    const auto segment = vlm::world::test::reference_segment();
    for (const vlm::formats::ExeLayout* layout : vlm::world::test::known_layouts()) {
        SCOPED_TRACE(layout->name);
        const auto file = vlm::world::test::make_exe(segment, *layout);
        vlm::world::test::BuildTable builds;
        builds.add("synthetic", file, *layout);
        const auto tables = vlm::world::read_exe_tables(file, "_.EXE", builds.rows());
        EXPECT_EQ(windows_of(tables.transport_windows), ranges_of(vlm::sim::transport::Tables::ranges));
        EXPECT_EQ(windows_of(tables.city_windows), ranges_of(vlm::sim::city::CityTables::ranges));
    }
}

} // namespace
