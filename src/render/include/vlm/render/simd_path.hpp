#pragma once

namespace vlm::render {

/// Which vector width a pixel loop runs at. Every path gives the same bytes; the choice is for
/// speed, and for tests that hold the wide paths against the plain one.
enum class SimdPath { plain, sse2, avx2 };

/// The widest path this processor runs: AVX2 where it has it, else SSE2 (the x86-64 baseline),
/// else plain.
SimdPath best_simd_path();

/// `wanted`, or the widest path below it that this processor runs.
SimdPath usable_simd_path(SimdPath wanted);

} // namespace vlm::render
