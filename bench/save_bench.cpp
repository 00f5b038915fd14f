// The AV.DAT codec as a load and a save use it: one decode and one finish encode per image, over
// random files (every field then holds some value, as in a game that has run a while). The budget
// is 5 us per image.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/save/av.hpp>

namespace {

std::vector<std::vector<std::uint8_t>> random_images() {
    std::mt19937 rng(7);
    std::vector<std::vector<std::uint8_t>> images(16, std::vector<std::uint8_t>(vlm::save::av_size));
    for (auto& image : images)
        for (auto& byte : image)
            byte = static_cast<std::uint8_t>(rng());
    return images;
}

void BM_DecodeEncodeAv(benchmark::State& state) {
    const auto images = random_images();
    std::size_t n = 0;
    for (auto _ : state) {
        const auto image = vlm::save::decode_av(images[n++ % images.size()]);
        benchmark::DoNotOptimize(vlm::save::encode_av(image, vlm::save::AvWriteMode::finish));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeEncodeAv);

} // namespace

BENCHMARK_MAIN();
