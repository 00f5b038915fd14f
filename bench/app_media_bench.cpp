// The game media against their peers, in one run:
//   compose:  HdComposer::compose of a 1920 x 1080 canvas without layers  vs  to_rgba_parts alone
//   map:      compose with the HD map at scale 2 over most of the canvas   vs  the 4 ms budget
//   unchanged: flatten of an unchanged frame                              vs  a memcmp of the canvas
//   full:     a full flatten at n = 2 of 960 x 540 with the HD map          vs  the 6 ms budget
//   update:   SoundBoard::update, idle and while a decode runs             vs  the 20 us budget
//   app_media_bench [rounds]    prints min and median of each side and the median ratio
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/app/audio/sound_board.hpp>
#include <vlm/app/hd_layers.hpp>
#include <vlm/content/flac.hpp>
#include <vlm/core/log.hpp>

#include "bench_support.hpp"

namespace {

using vlm::bench::median;
using vlm::bench::seconds_of;
using vlm::render::Rect;

// Samples are in seconds and printed in milliseconds: 0.0005 prints as 0.5000. A ratio above 1
// means that our side takes longer than the peer. Neither vector may be empty, because the minimum
// is dereferenced.
void report(const char* what, std::vector<double> ours, const char* peer_name, std::vector<double> peer) {
    const double ours_median = median(ours), peer_median = median(peer);
    std::printf("%s: ours min %.4f ms median %.4f ms, %s min %.4f ms median %.4f ms, ratio %.2f\n", what,
                1e3 * *std::min_element(ours.begin(), ours.end()), 1e3 * ours_median, peer_name,
                1e3 * *std::min_element(peer.begin(), peer.end()), 1e3 * peer_median, ours_median / peer_median);
}

// The share is the median over the budget: 2 ms against 4 ms prints 0.50, and more than 1.00 is
// over budget. The row is informative and does not change the exit status. At least one sample is
// required.
void report_budget(const char* what, const std::vector<double>& ours, double budget_seconds) {
    std::printf("%s: min %.4f ms median %.4f ms, %.2f of the budget of %.4f ms\n", what,
                1e3 * *std::min_element(ours.begin(), ours.end()), 1e3 * median(ours), median(ours) / budget_seconds,
                1e3 * budget_seconds);
}

/// Collects nothing: the sink of a board whose output is not heard.
class NullSink final : public vlm::app::audio::AudioSink {
public:
    // A new sound replaces the count, while queue adds to it: play with 1000 samples and then
    // queue with 500 leaves 1500.
    void play(vlm::app::audio::Channel, std::span<const std::int16_t> s, std::uint32_t, std::uint16_t) override {
        waiting = s.size();
    }
    void queue(vlm::app::audio::Channel, std::span<const std::int16_t> s) override { waiting += s.size(); }
    void stop(vlm::app::audio::Channel) override { waiting = 0; }
    std::uint64_t queued(vlm::app::audio::Channel) override { return waiting; }
    void set_volume(vlm::app::audio::Channel, float) override {}
    // One counter serves all channels, in 16-bit values as they arrive. Nothing plays them, so the
    // count falls only through stop or a shorter play.
    std::uint64_t waiting = 0;
};

/// A screen of `size` with a map view over most of it and the HD map of that view at scale 2.
struct MapScene {
    // The map frame leaves out 128 columns on the left and 20 rows at the top and bottom: a 1920 x
    // 1080 screen gets a frame of 1792 x 1040.
    explicit MapScene(vlm::render::Size size) : screen(size), frame({size.width - 128, size.height - 40}) {
        // Green wraps at 256: entry 100 becomes (100, 44, 155), since 300 - 256 = 44. Red equals
        // the index, so no two entries share a colour.
        for (std::size_t i = 0; i < 256; ++i)
            palette.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                              static_cast<std::uint8_t>(255 - i));
        // Horizontal neighbours differ by 7 and vertical ones by 3, modulo 256, so the picture has
        // no flat areas.
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                screen.set({x, y}, static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF));
        view = {{128, 20, frame.width(), frame.height()}, 1};
        // The frame repeats the screen's pixels under the view, so both agree there: frame (0, 0)
        // takes screen (128, 20), which is (896 + 60) & 0xFF = 188.
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                frame.set({x, y}, screen.at({128 + x, 20 + y}));
        // The canvas gets its area and scale before the frame is copied in. Its rectangle starts
        // at 0, 0 because it counts in frame coordinates.
        hd.reset({0, 0, frame.width(), frame.height()}, 2, 0);
        hd.copy_from(frame, {0, 0, frame.width(), frame.height()});
        // The plane covers the whole screen, so the mark uses the view's rectangle in screen
        // coordinates, not the frame's. Sizing comes before marking.
        plane.reset(size);
        plane.mark(view.rect, 1);
        // These pointers lead to members of this same object. A copied or moved scene would still
        // point into the old one, so main builds each scene in place and keeps it until the end of
        // its block.
        layers.plane = &plane;
        layers.map_canvas = &hd;
        layers.map_frame = &frame;
        layers.view = view;
        layers.sprite_palette = &palette;
        layers.map_revision = 1;
        palettes.palette = &palette;
    }
    vlm::formats::Palette palette;
    vlm::render::Framebuffer8 screen;
    vlm::render::Framebuffer8 frame;
    vlm::render::ScaledView view;
    vlm::render::HdCanvas hd;
    vlm::ui::LayerPlane plane;
    vlm::app::HdLayers layers;
    vlm::app::FramePalettes palettes;
};

/// An art source without HD pictures: the composer needs one to work on the layers.
class NoPictures final : public vlm::app::ArtSource {
public:
    void apply_mods(const vlm::app::GameMods*) override {}
    // A constant generation tells the composer that the art never changes during the run.
    std::uint64_t generation() const override { return 0; }
    std::vector<int> sprite_hd_scales() const override { return {}; }
    std::vector<int> picture_hd_scales() const override { return {}; }
    // Null here and an empty HdPicture below are the answers for art without an HD version, in
    // line with the empty scale lists.
    const vlm::render::HdSpriteSet* hd_sprites(int) override { return nullptr; }
    vlm::app::HdPicture hd_picture(const vlm::formats::IndexedImage*, int) override { return {}; }
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    vlm::log::Config config;
    config.default_levels = "off";
    config.use_environment = false;
    vlm::log::init(config);

    // Both composers are given the address of this source, so it is declared outside their blocks
    // and outlives them.
    NoPictures art;
    {
        MapScene scene({1920, 1080});
        vlm::app::HdComposer composer(&art);
        vlm::render::Rgba32Image canvas, peer_canvas;
        const vlm::app::HdLayers no_layers;
        std::vector<double> ours, peer;
        for (int round = 0; round < rounds; ++round)
            vlm::bench::alternate(
                round,
                [&] {
                    // Both sides convert the same screen with the same palette into canvases of
                    // their own, so the ratio shows what the composer adds to the bare conversion.
                    ours.push_back(
                        seconds_of([&] { composer.compose(scene.screen, no_layers, scene.palettes, canvas); }));
                },
                [&] {
                    peer.push_back(seconds_of([&] { scene.screen.to_rgba_parts(scene.palette, {}, peer_canvas); }));
                });
        report("compose 1920x1080 without layers", ours, "to_rgba_parts", peer);

        std::vector<double> map;
        // One untimed compose takes the change from no layers to the HD map, so that the samples
        // hold repeated frames only.
        composer.compose(scene.screen, scene.layers, scene.palettes, canvas);
        for (int round = 0; round < rounds; ++round)
            map.push_back(seconds_of([&] { composer.compose(scene.screen, scene.layers, scene.palettes, canvas); }));
        report_budget("compose 1920x1080 with the HD map at scale 2", map, 0.004);
        // Shows whether the map layer was really used. With the map off, the row above would not
        // measure the HD path.
        std::printf("HD layers: map %s, pictures %s, %llu canvas pixels from layers\n",
                    composer.map_active ? "on" : "off", composer.pictures_active ? "on" : "off",
                    static_cast<unsigned long long>(composer.layer_pixels));

        std::vector<Rect> dirty;
        // The first flatten is not timed: it brings the canvas up to date, and only after it is
        // the frame unchanged for the rounds below.
        composer.flatten(canvas, 2, dirty);
        // Taken after the flatten, so that both buffers are equal and memcmp has to go through all
        // of them instead of stopping at an early difference.
        const auto copy = canvas.pixels;
        std::vector<double> unchanged, compare;
        for (int round = 0; round < rounds; ++round)
            vlm::bench::alternate(
                round, [&] { unchanged.push_back(seconds_of([&] { composer.flatten(canvas, 2, dirty); })); },
                [&] {
                    compare.push_back(seconds_of([&] {
                        benchmark::DoNotOptimize(std::memcmp(canvas.pixels.data(), copy.data(), copy.size()));
                    }));
                });
        report("flatten of an unchanged 1920x1080 frame", unchanged, "memcmp", compare);
    }
    {
        MapScene scene({960, 540});
        vlm::app::HdComposer composer(&art);
        vlm::render::Rgba32Image canvas;
        std::vector<Rect> dirty;
        std::vector<double> full;
        composer.compose(scene.screen, scene.layers, scene.palettes, canvas);
        for (int round = 0; round < rounds; ++round) {
            // Set again before every sample, because a flatten with nothing new to do would be the
            // unchanged case measured above.
            composer.full_rebuild = true;
            full.push_back(seconds_of([&] { composer.flatten(canvas, 2, dirty); }));
        }
        report_budget("full flatten at n = 2 of 960x540 with the HD map", full, 0.006);
    }
    {
        // Declared first in the block and so destroyed last, after the board that reads the track
        // from this folder.
        const vlm::bench::ScratchDir scratch("vlm-app-media-bench");
        // Two minutes of CD audio, so that a decode runs while the board is updated.
        std::vector<std::uint8_t> pcm(4 * 44100 * 120);
        // The bytes rise slowly and wrap about every 221 bytes (256 * 32 / 37), so the track is
        // not silence. Byte 100 is 3700 >> 5 = 115.
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<std::uint8_t>((i * 37) >> 5);
        const auto flac = vlm::content::encode_flac(pcm, 0);
        const auto track = scratch.path() / "TRACK02.FLAC";
        std::FILE* file = std::fopen(track.c_str(), "wb");
        if (!file || std::fwrite(flac.data(), 1, flac.size(), file) != flac.size()) return 1;
        // Closing flushes the buffered rest, so the decode later finds the whole track.
        std::fclose(file);
        vlm::app::audio::SoundLibrary library;
        // The track is entered before the library is moved into the board; afterwards this
        // variable no longer holds it.
        library.tracks[1] = track;
        NullSink sink;
        vlm::app::audio::SoundBoard board(std::move(library), &sink);
        std::vector<double> idle, decoding;
        // The idle samples come before any music is requested, so no decode of the track overlaps
        // them.
        for (int round = 0; round < rounds; ++round)
            idle.push_back(seconds_of([&] { board.update(16'000); }));
        board.set_season_music(1);
        // The number of samples depends on how long the decode takes, not on rounds, and the cap
        // of 1000 ends the loop if it runs on.
        while (board.pending.valid() && decoding.size() < 1000) {
            decoding.push_back(seconds_of([&] { board.update(16'000); }));
            // The pause lies outside the timed call and spreads the samples over the decode.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        report_budget("SoundBoard::update idle", idle, 20e-6);
        report_budget("SoundBoard::update while a decode runs", decoding, 20e-6);
    }
    return 0;
}
