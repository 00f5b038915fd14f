/*
 * Runs replacement lookups against a small stack of in-memory layers and checks which layer wins,
 * what is refused and what gets logged. Lookups go from the layer mounted last down to the one
 * above the base, and a refused candidate lets the search go on to the next layer. The layers
 * count their reads and can claim a false size, which lets the tests prove that some candidates
 * are turned down before their bytes are fetched.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <memory_layer.hpp>
#include <png_fixtures.hpp>
#include <test_support.hpp>
#include <vlm/content/replacements.hpp>

namespace {

using vlm::content::Replacements;
using vlm::content::Vfs;
using vlm::test::MemoryLayer;
using vlm::test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Makes a 1x1 indexed PNG with the given number of palette entries; 256 is the accepted count, so
// 255 gives a candidate that must be refused. Calls in one folder share the name p.png, so keep
// the returned bytes rather than the path.
Bytes palette_png(const TempDir& dir, int entries, int seed) {
    return vlm::content::test::make_png(dir / "p.png", R"({"width": 1, "height": 1, "palette": )" +
                                                           std::to_string(entries) + R"(, "seed": )" +
                                                           std::to_string(seed) + "}");
}

// Makes a tenth of a second of a 440 Hz mono tone. sox picks the file format from the extension in
// `name`, so the same call serves for wav and ogg.
Bytes sox(const TempDir& dir, const std::string& name, const std::string& rate) {
    const auto path = dir / name;
    vlm::test::run_tool_ok(
        {"sox", "-n", "-r", rate, "-c", "1", "-b", "16", path.string(), "synth", "0.1", "sine", "440"});
    const auto text = vlm::test::read_file(path);
    return Bytes(text.begin(), text.end());
}

// Keeps a second handle on each mounted layer, so that a test can read its counters or change its
// claimed size after mounting. Mount the base first: index 0 is then the base and index 1 the
// lowest layer that may replace anything.
struct Stack {
    Vfs vfs;
    std::vector<std::shared_ptr<MemoryLayer>> layers;

    void mount(std::string id, std::map<std::string, Bytes> files) {
        layers.push_back(std::make_shared<MemoryLayer>(std::move(id), std::move(files)));
        vfs.mount(layers.back(), 3);
    }
};

TEST(Replacements, NewestLayerFirstNeverTheBase) {
    TempDir dir;
    const Bytes good_a = palette_png(dir, 256, 1), good_b = palette_png(dir, 256, 2), bad = palette_png(dir, 255, 3);
    Stack s;
    // The base holds a valid file at the very path that is looked up, and ONLY.COL exists nowhere
    // else, so a lookup that reached the base would show.
    s.mount("base", {{"palettes/PLT1.COL/3.png", good_a}, {"palettes/ONLY.COL.png", good_a}});
    s.mount("low", {{"palettes/plt1.col/3.PNG", good_a}});
    s.mount("high", {{"Palettes/PLT1.COL/3.png", bad}, {"palettes/TWO.COL.png", good_b}});
    vlm::test::LogCapture capture;
    Replacements r(s.vfs);
    const auto bank = r.palette("plt1.col", 3);
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->source.layer, "low");
    // The lookup ignores case, but the reported path keeps the layer's own spelling, here with
    // ".PNG".
    EXPECT_EQ(bank->source.path, "palettes/plt1.col/3.PNG");
    EXPECT_EQ(bank->source.position, 1u);
    // The refused file from "high" is recorded although the lookup as a whole succeeded with
    // "low".
    ASSERT_EQ(r.rejected.size(), 1u);
    EXPECT_EQ(r.rejected[0].source.layer, "high");
    EXPECT_EQ(vlm::test::log_count("Lhigh: Palettes/PLT1.COL/3.png rejected: a palette must be an indexed PNG with "
                                   "256 palette entries; this one has colour type 3 and 255 entries; the next layer "
                                   "(or the original) is used"),
              1u);
    EXPECT_EQ(vlm::test::log_count("Llow: palettes/plt1.col/3.PNG replaces plt1.col bank 3"), 1u);
    EXPECT_FALSE(r.palette("ONLY.COL", std::nullopt)) << "the base data never replaces itself";
    EXPECT_TRUE(r.palette("TWO.COL", std::nullopt));
    // Counts the two lookups that found something, bank 3 and TWO.COL. Neither the refused file
    // nor the failed ONLY.COL lookup adds to it.
    EXPECT_EQ(r.used, 2u);
}

TEST(Replacements, HdArtStopsBelowTheLayerOfThe1xPicture) {
    TempDir dir;
    // The original below is 2x2, so art at scale 2 has to be 4x4.
    const Bytes hd = vlm::content::test::make_png(dir / "hd.png", R"({"width": 4, "height": 4, "colour_type": 2})");
    Stack s;
    s.mount("base", {});
    s.mount("low", {{"hd/2x/pictures/OVER05.256.png", hd}});
    s.mount("high", {});
    const vlm::formats::IndexedImage original{2, 2, Bytes(4, 0)};
    const vlm::formats::Palette reference;
    vlm::test::LogCapture capture("mods=debug");
    Replacements r(s.vfs);
    // The last argument is the position of the layer that supplies the 1x picture. With 1 that is
    // "low" itself, and HD art from the same layer is accepted; with 2 it is "high", and art from
    // below it would no longer match the picture.
    EXPECT_TRUE(r.hd_picture("OVER05.256", original, reference, 2, 1));
    EXPECT_FALSE(r.hd_picture("OVER05.256", original, reference, 2, 2));
    EXPECT_EQ(vlm::test::log_count("Llow: hd/2x/pictures/OVER05.256.png not used: a higher layer replaces OVER05.256 "
                                   "at 2x at 1x"),
              1u);
    EXPECT_FALSE(r.hd_picture("OVER05.256", original, reference, 5, 0));
    // The single read belongs to the first, successful call.
    EXPECT_EQ(s.layers[1]->reads, 1) << "the stop and a bad scale read nothing";
}

TEST(Replacements, SoundKindsInOrderWithinALayer) {
    TempDir dir;
    // 49000 Hz is above the 48000 Hz limit, so this clip can be found but must be refused.
    const Bytes wav = sox(dir, "a.wav", "22050"), ogg = sox(dir, "a.ogg", "22050"), fast = sox(dir, "f.wav", "49000");
    Stack s;
    s.mount("base", {{"music/TRACK02.wav", wav}});
    s.mount("low", {{"music/TRACK02.ogg", ogg}, {"music/TRACK02.wav", wav}, {"sounds/HORN.VOC.ogg", ogg}});
    s.mount("high", {{"sounds/HORN.VOC.wav", fast}});
    vlm::test::LogCapture capture;
    Replacements r(s.vfs);
    // Ogg is put before wav here, the reverse of the order used for music, to show that candidates
    // within a layer follow the list passed in.
    const std::array<std::string, 2> paths{"music/TRACK02.ogg", "music/TRACK02.wav"};
    std::vector<std::string> order;
    for (const auto& file : r.candidates(paths))
        order.push_back(file.layer->id() + " " + file.name);
    // The base's TRACK02.wav is missing from the result, as the base is no source of replacements.
    EXPECT_EQ(order, (std::vector<std::string>{"low music/TRACK02.ogg", "low music/TRACK02.wav"}));
    const auto music = r.music(1);
    ASSERT_TRUE(music);
    // "low" offers both kinds; wav comes first in the music path list and wins over the ogg.
    EXPECT_EQ(music->source.path, "music/TRACK02.wav");
    EXPECT_EQ(music->kind, vlm::content::SoundKind::wav);
    // Music is handed over as the file's bytes with its kind, whereas a sound comes back decoded,
    // with a rate that can be checked.
    EXPECT_EQ(music->bytes, wav);
    EXPECT_EQ(vlm::test::log_count("Llow: music/TRACK02.wav replaces music 1 (CD track 02)"), 1u);
    const auto sound = r.sound("HORN.VOC");
    ASSERT_TRUE(sound) << "the higher layer's 49 kHz clip is refused, the lower one's is used";
    EXPECT_EQ(sound->source.layer, "low");
    EXPECT_EQ(sound->sound.rate, 22050u);
    ASSERT_EQ(r.rejected.size(), 1u);
    EXPECT_EQ(r.rejected[0].reason, "49000 Hz, allowed 4000..48000");
}

TEST(Replacements, OversizedCandidatesAreRefusedUnread) {
    TempDir dir;
    Stack s;
    s.mount("base", {});
    s.mount("mod", {{"palettes/A.COL.png", palette_png(dir, 256, 1)}});
    // Only the claimed size goes one byte over the limit; the data stays a valid palette. The
    // refusal can therefore come from nothing but the size.
    s.layers[1]->claimed_size = vlm::content::max_png_file_bytes(vlm::content::max_palette_pixels) + 1;
    Replacements r(s.vfs);
    EXPECT_FALSE(r.palette("A.COL", std::nullopt));
    EXPECT_EQ(s.layers[1]->reads, 0);
    ASSERT_EQ(r.rejected.size(), 1u);
    EXPECT_EQ(r.rejected[0].reason, "5242881 bytes, more than the limit of 5242880");
    // With the real size back, the same object finds the file, so an earlier refusal must not be
    // remembered.
    s.layers[1]->claimed_size.reset();
    EXPECT_TRUE(r.palette("A.COL", std::nullopt));
}

} // namespace
