#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace vlm::app {

/// A 64-bit value limited to the 32-bit range before a number field shows it.
std::int32_t limit32(std::int64_t value);

/// Twelve 64-bit history values for a chart: unchanged when they all fit 32 bits, else all divided
/// by the smallest power of ten that brings the largest magnitude to 1,000,000,000 or below. The
/// magnitude is taken unsigned, so the 64-bit minimum scales too.
std::array<std::int32_t, 12> chart_values(std::span<const std::int64_t, 12> values);

/// The history column the report's head numbers show in a month 1..12: the fiscal year starts in
/// April, its last column.
unsigned report_column(int month);

} // namespace vlm::app
