#pragma once
#include <vlm/sim/city/city.hpp>

namespace vlm::test {

/// Calls `part(name, a_field, b_field)` for every saved part of two city states, in declaration order,
/// with the subsidiary table and the base price source taken field by field, so that a comparison
/// names the first part that differs and a digest covers every part. Free of the test framework.
template <class F>
void city_parts(const sim::city::CityState& a, const sim::city::CityState& b, F&& part) {
#define VLM_CITY_PART(field) part(#field, a.field, b.field)
    VLM_CITY_PART(growth_site);
    VLM_CITY_PART(block_counter);
    VLM_CITY_PART(tower_scan);
    VLM_CITY_PART(forest_scan);
    VLM_CITY_PART(factory_phase);
    VLM_CITY_PART(scenario);
    VLM_CITY_PART(dominant_category);
    VLM_CITY_PART(population);
    VLM_CITY_PART(class57_track_count);
    VLM_CITY_PART(elevated_track_count);
    VLM_CITY_PART(airport_count);
    VLM_CITY_PART(port_count);
    VLM_CITY_PART(stations_in_use);
    VLM_CITY_PART(trains_in_use);
    VLM_CITY_PART(bus_stops_in_use);
    VLM_CITY_PART(buses_in_use);
    VLM_CITY_PART(marked_buses_in_use);
    VLM_CITY_PART(percentages);
    VLM_CITY_PART(subsidiaries.count);
    VLM_CITY_PART(subsidiaries.x);
    VLM_CITY_PART(subsidiaries.y);
    VLM_CITY_PART(subsidiaries.this_year);
    VLM_CITY_PART(subsidiaries.last_year);
    VLM_CITY_PART(offer_count);
    VLM_CITY_PART(offers);
    VLM_CITY_PART(entry_marks);
    VLM_CITY_PART(market_trend);
    VLM_CITY_PART(reference_index);
    VLM_CITY_PART(offered);
    VLM_CITY_PART(outside_holder);
    VLM_CITY_PART(majority_flags);
    VLM_CITY_PART(news_memory);
    VLM_CITY_PART(news_group_count);
    VLM_CITY_PART(news_flags);
    VLM_CITY_PART(news28_year);
    VLM_CITY_PART(price_words);
    VLM_CITY_PART(footprint_width);
    VLM_CITY_PART(footprint_height);
    VLM_CITY_PART(statistics);
    VLM_CITY_PART(building_marks);
    VLM_CITY_PART(reservations);
    VLM_CITY_PART(has_reservations);
    VLM_CITY_PART(base_prices.pointer_word);
    VLM_CITY_PART(base_prices.slices);
    VLM_CITY_PART(base_prices.day_night);
    VLM_CITY_PART(base_prices.file_prices);
    VLM_CITY_PART(view_level);
#undef VLM_CITY_PART
}

} // namespace vlm::test
