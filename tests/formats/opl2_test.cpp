/*
 * Drives Opl2Synth through register writes, as a music player would, and checks both the samples
 * and the state it exposes. Most tests load the same plain sine voice on channel 0, key it through
 * register 0xB0 and render; operator 3 is that channel's carrier and the one they watch. Rendering
 * moves the chip's clock, so the order of writes and renders is part of each test. Envelope levels
 * are attenuation: 0 is loudest and 511 is silent. The later tests cover the slow modulations,
 * rhythm mode, noise and the output limiter.
 */
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/opl2.hpp>

namespace {

using vlm::formats::Opl2Synth;
using Envelope = Opl2Synth::Envelope;

using Writes = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

/// A register write computed in int arithmetic; every register and value written this way fits a byte.
void poke(Opl2Synth& synth, int reg, int value) {
    // The casts keep the narrowing explicit, since register sums such as 0x20 + s are computed as
    // int.
    synth.write(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value));
}

void write_all(Opl2Synth& synth, const Writes& writes) {
    for (const auto& [reg, value] : writes)
        synth.write(reg, value);
}

std::vector<std::int16_t> render(Opl2Synth& synth, std::size_t count) {
    // Each call continues where the previous one stopped, so a test can render up to a point,
    // inspect the operators and carry on.
    std::vector<std::int16_t> samples(count);
    synth.generate(samples);
    return samples;
}

/// Channel 0 as a plain sine: carrier at full volume, the modulator silent and added (connection 1).
Writes sine_voice(std::uint8_t attack_decay = 0xF0, std::uint8_t sustain_release = 0x00) {
    // Registers ending in 0 address the modulator and those ending in 3 the carrier. In 0x63 the
    // high nibble is attack and the low nibble decay; in 0x83 they are sustain level and release.
    // The default values attack at the fastest rate and then hold full level, because the sustain
    // level is 0 and the release rate is 0.
    return {{0x20, 0x01}, {0x23, 0x01},         {0x40, 0x3F}, {0x43, 0x00},
            {0x60, 0x00}, {0x63, attack_decay}, {0x80, 0x00}, {0x83, sustain_release},
            {0xC0, 0x01}};
}

double frequency_of(const std::vector<std::int16_t>& samples) {
    // Counts upward zero crossings and measures from the first to the last, so partial cycles at
    // either end do not matter. 349 crossings enclose 348 periods.
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    // With fewer than two crossings there is no full period to measure, and the division below
    // would have a zero divisor.
    if (crossings < 2) return 0;
    return (crossings - 1) * double(Opl2Synth::sample_rate) / double(last - first);
}

TEST(Opl2Synth, SilentAfterReset) {
    Opl2Synth synth;
    write_all(synth, sine_voice());
    synth.write(0xA0, 0xCB);
    synth.write(0xB0, 0x31);
    render(synth, 1000);
    synth.reset();
    // The note was still sounding before the reset, so silence here has to come from the reset
    // itself.
    EXPECT_EQ(synth.op(3).level, 511);
    EXPECT_EQ(synth.noise(), 1u);
    for (auto s : render(synth, 4096))
        ASSERT_EQ(s, 0);
}

TEST(Opl2Synth, SineVoiceHasTheChipsPitchAndFullScaleLevel) {
    Opl2Synth synth;
    write_all(synth, sine_voice());
    synth.write(0xA0, 0xCB); // F-number 459, block 4: 459 * 49716 / 2^16 = 348.2 Hz
    // Bit 5 is key-on, bits 4 to 2 are the block and bits 1 to 0 are the top of the F-number. 0x31
    // therefore means key on, block 4 and a high part of 1, which joins 0xCB to make 0x1CB, or
    // 459.
    synth.write(0xB0, 0x31);
    const auto samples = render(synth, Opl2Synth::sample_rate);
    EXPECT_NEAR(frequency_of(samples), 459.0 * 49716 / 65536, 0.5);
    int peak = 0;
    for (auto s : samples)
        peak = std::max(peak, std::abs(int(s)));
    EXPECT_NEAR(peak, 6500, 10);
}

TEST(Opl2Synth, FastAttackReachesFullLevelAtTheFirstStep) {
    Opl2Synth synth;
    write_all(synth, sine_voice(0xF0));
    synth.write(0xB0, 0x20);
    // Key-on takes effect at the write, but the level does not move until a sample is generated.
    EXPECT_EQ(synth.op(3).envelope, Envelope::attack);
    render(synth, 1);
    EXPECT_EQ(synth.op(3).envelope, Envelope::decay);
    EXPECT_EQ(synth.op(3).level, 0);
}

TEST(Opl2Synth, AttackFallsToZeroThenDecaysToTheSustainLevel) {
    Opl2Synth synth;
    // Attack 10, decay 8, sustain level 15 (which means 496, not 480), release 4.
    write_all(synth, sine_voice(0xA8, 0xF4));
    synth.write(0xB0, 0x20);
    bool saw_partial_attack = false;
    // Single samples are rendered so that the level can be seen between its end points. The upper
    // bound on the count turns a stuck envelope into a failed check instead of an endless loop.
    for (int i = 0; i < 200'000 && synth.op(3).envelope == Envelope::attack; ++i) {
        render(synth, 1);
        const auto level = synth.op(3).level;
        if (level > 0 && level < 511) saw_partial_attack = true;
    }
    EXPECT_TRUE(saw_partial_attack);
    EXPECT_EQ(synth.op(3).envelope, Envelope::decay);
    EXPECT_EQ(synth.op(3).level, 0);
    for (int i = 0; i < 2'000'000 && synth.op(3).envelope == Envelope::decay; ++i)
        render(synth, 1);
    EXPECT_EQ(synth.op(3).envelope, Envelope::sustain);
    // The sustain nibble counts in steps of 16, so 3 means 48, but 15 stands for 31 steps: 31 * 16
    // = 496.
    EXPECT_EQ(synth.op(3).level, 496);
    // Without the sustaining bit the release rate carries the note on down to off.
    for (int i = 0; i < 2'000'000 && synth.op(3).envelope == Envelope::sustain; ++i)
        render(synth, 1);
    EXPECT_EQ(synth.op(3).envelope, Envelope::off);
    EXPECT_EQ(synth.op(3).level, 511);
}

TEST(Opl2Synth, SustainingNoteHoldsUntilKeyOff) {
    Opl2Synth synth;
    write_all(synth, sine_voice(0xF4, 0x34)); // sustain level 3 = 48, release 4
    // This overwrites the 0x01 from the voice, so the multiplier has to be repeated along with the
    // sustaining bit 0x20.
    synth.write(0x23, 0x21);                  // sustaining bit set
    synth.write(0xB0, 0x20);
    render(synth, 100'000);
    EXPECT_EQ(synth.op(3).envelope, Envelope::sustain);
    EXPECT_EQ(synth.op(3).level, 48);
    synth.write(0xB0, 0x00);
    EXPECT_EQ(synth.op(3).envelope, Envelope::release);
    // No sample has been generated since the key-off, so the release starts from the sustain level
    // without a jump.
    EXPECT_EQ(synth.op(3).level, 48);
}

TEST(Opl2Synth, RepeatedKeyOnDoesNotRestartTheNote) {
    Opl2Synth synth;
    write_all(synth, sine_voice());
    synth.write(0xA0, 0x80);
    synth.write(0xB0, 0x21);
    // With F-number 384 in block 0 the phase moves 192 per sample, so 777 samples reach 149184.
    // That is short of the 19-bit wrap, which leaves a value clearly different from a restarted
    // phase.
    render(synth, 777);
    const auto accumulator = synth.op(3).accumulator;
    ASSERT_NE(accumulator, 0u);
    // The key bit acts on a change from off to on. Players rewrite this register to alter the
    // pitch of a held note, which must not retrigger it.
    synth.write(0xB0, 0x21);
    EXPECT_EQ(synth.op(3).accumulator, accumulator);
    // Key off then on restarts the phase and attacks from the current level.
    synth.write(0xB0, 0x01);
    synth.write(0xB0, 0x21);
    EXPECT_EQ(synth.op(3).accumulator, 0u);
    EXPECT_EQ(synth.op(3).envelope, Envelope::attack);
}

TEST(Opl2Synth, WaveformIsHeardOnlyWithWaveformSelect) {
    const auto run = [](bool select, std::uint8_t waveform) {
        Opl2Synth synth;
        write_all(synth, sine_voice());
        // The waveform is written before the select bit in register 0x01 is set, so the stored
        // value has to take effect once selection is on.
        synth.write(0xE3, waveform);
        if (select) synth.write(0x01, 0x20);
        synth.write(0xA0, 0xCB);
        synth.write(0xB0, 0x31);
        return render(synth, 2000);
    };
    const auto sine = run(false, 0);
    EXPECT_EQ(run(false, 1), sine);
    const auto half = run(true, 1);
    EXPECT_NE(half, sine);
    // Waveform 1 silences the negative half of the sine and waveform 2 folds it upward, so neither
    // gives a negative sample.
    for (auto s : half)
        EXPECT_GE(s, 0);
    for (auto s : run(true, 2))
        EXPECT_GE(s, 0);
}

TEST(Opl2Synth, VibratoMovesTheIncrementAtEachPosition) {
    // One vibrato cycle has eight positions of 1024 samples each. The loop runs to position 9 to
    // see the cycle wrap back to the start.
    const int steps[8] = {0, 1, 2, 1, 0, -1, -2, -1};
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "deep" : "shallow");
        Opl2Synth synth;
        write_all(synth, sine_voice());
        synth.write(0x23, 0x41); // vibrato on the carrier, multiplier 1
        synth.write(0xBD, deep ? 0x40 : 0x00);
        synth.write(0xA0, 0x00);
        synth.write(0xB0, 0x32); // F-number 512, block 4
        for (int position = 1; position <= 9; ++position) {
            // Stops one sample short of the boundary, so that the next single sample is the first
            // to use the new position.
            render(synth, 1024 * position - 1 - synth.sample_counter());
            const auto before = synth.op(3).accumulator;
            render(synth, 1);
            // 512 >> 7 is 4 and 512 >> 8 is 2; the increment is (F-number << 4) >> 1.
            const int f = 512 + (deep ? 4 : 2) * steps[position % 8] / 2;
            // The mask handles the accumulator wrapping at 19 bits. At position 1 the shallow
            // depth gives f = 512 + 2 * 1 / 2 = 513 and an increment of 4104; the deep one gives
            // 514 and 4112.
            EXPECT_EQ((synth.op(3).accumulator - before) & 0x7FFFF, std::uint32_t(8 * f)) << position;
        }
    }
}

TEST(Opl2Synth, TremoloFollowsItsPositionInBothDepths) {
    // F-number 0 holds the carrier at phase 0, so its output is S[0] times the gain alone.
    const auto gain_at = [](Opl2Synth& synth, std::uint32_t counter) {
        // The target must not lie behind the current counter, because the difference becomes an
        // unsigned sample count. The positions are therefore visited in rising order.
        render(synth, counter - synth.sample_counter());
        return synth.op(3).output;
    };
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "deep" : "shallow");
        Opl2Synth synth;
        write_all(synth, sine_voice());
        synth.write(0x23, 0x81); // tremolo on the carrier
        synth.write(0xBD, deep ? 0x80 : 0x00);
        synth.write(0xB0, 0x20);
        // Sample 10 lies in tremolo position 0, where nothing is attenuated, so it serves as the
        // reference for the ratios below.
        const float base = gain_at(synth, 10);
        ASSERT_GT(base, 0.0f);
        // Tremolo positions 0 to 209 advance every 64 samples; the depth rises to position 105.
        for (const int position : {3, 52, 104, 105, 106, 157, 209, 210 + 40}) {
            SCOPED_TRACE(position);
            const int p = position % 210;
            // The depth is a triangle that peaks at 105 and is then shifted down. At position 105
            // the deep setting gives 105 >> 2 = 26 units and the shallow one 105 >> 4 = 6.
            const int units = (p < 105 ? p : 210 - p) >> (deep ? 2 : 4);
            // A unit is 0.1875 dB, and 6.0206 dB halves the amplitude. 26 units are 4.875 dB, a
            // gain of about 0.57.
            const double expected = std::pow(2.0, -(units * 0.1875) / 6.0206);
            EXPECT_NEAR(gain_at(synth, 64 * position + 5) / base, expected, 1e-5);
        }
    }
}

TEST(Opl2Synth, RenderingInPiecesEqualsRenderingAtOnce) {
    // Every voice busy: feedback, both connections, vibrato, tremolo, all waveforms, rhythm mode.
    const auto start = [](Opl2Synth& synth) {
        synth.write(0x01, 0x20);
        for (int c = 0; c < 9; ++c) {
            // Operator registers are not contiguous: each group of three channels starts 8 further
            // on. Channel 4 has its modulator at offset 9 and its carrier three above, at 12.
            const int m = (c % 3) + (c / 3) * 8;
            for (int s : {m, m + 3}) {
                poke(synth, 0x20 + s, 0xC0 | (1 + c % 4));
                poke(synth, 0x40 + s, s == m ? 0x14 : 0x02);
                poke(synth, 0x60 + s, 0xD4);
                poke(synth, 0x80 + s, 0x45);
                poke(synth, 0xE0 + s, c % 4);
            }
            poke(synth, 0xC0 + c, (c % 7) << 1 | (c & 1));
            poke(synth, 0xA0 + c, 0x40 + 16 * c);
            poke(synth, 0xB0 + c, 0x2D);
        }
        synth.write(0xBD, 0xFF);
    };
    Opl2Synth whole, pieces;
    start(whole);
    start(pieces);
    const auto all = render(whole, 40'000);
    std::vector<std::int16_t> joined;
    // The pieces grow as 1, 4, 13, 40 and so on, and the last is cut to what is left. Their ends
    // fall away from the 64-sample tremolo and 1024-sample vibrato steps, so state lost between
    // calls would show.
    for (std::size_t size = 1; joined.size() < all.size(); size = size * 3 + 1) {
        const auto part = render(pieces, std::min(size, all.size() - joined.size()));
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, all);
    // Samples are rounded to 16 bits and could hide a small drift, so the operators' internal
    // values are compared exactly as well.
    for (int o = 0; o < 18; ++o) {
        SCOPED_TRACE(o);
        EXPECT_EQ(pieces.op(o).accumulator, whole.op(o).accumulator);
        EXPECT_EQ(pieces.op(o).phase, whole.op(o).phase);
        EXPECT_EQ(pieces.op(o).level, whole.op(o).level);
        EXPECT_EQ(pieces.op(o).output, whole.op(o).output);
        EXPECT_EQ(pieces.op(o).previous_output, whole.op(o).previous_output);
    }
    EXPECT_EQ(pieces.noise(), whole.noise());
}

TEST(Opl2Synth, IgnoredRegistersChangeNothing) {
    const auto run = [](const Writes& extra) {
        Opl2Synth synth;
        write_all(synth, sine_voice());
        write_all(synth, extra);
        synth.write(0xA0, 0xCB);
        synth.write(0xB0, 0x31);
        return render(synth, 3000);
    };
    const auto plain = run({});
    // These numbers fall in the gaps of the register map: operator offsets such as 0x06 that no
    // operator uses, and channel numbers past the ninth, such as 0xA9.
    for (std::uint8_t reg : std::initializer_list<std::uint8_t>{0x00, 0x02, 0x26, 0x27, 0x3F, 0x56, 0xA9, 0xB9, 0xBE,
                                                                0xC9, 0xDF, 0xF6, 0xFF}) {
        SCOPED_TRACE(int(reg));
        EXPECT_EQ(run(Writes(1, {reg, std::uint8_t{0xFF}})), plain);
    }
}

TEST(Opl2Synth, RhythmModeKeysDrumsOnlyThroughTheRhythmRegister) {
    Opl2Synth synth;
    synth.write(0xBD, 0x20);
    for (std::uint8_t reg : std::initializer_list<std::uint8_t>{0xB6, 0xB7, 0xB8})
        synth.write(reg, 0x2A);
    for (int o : {12, 13, 14, 15, 16, 17})
        EXPECT_FALSE(synth.op(o).key) << o;
    // In rhythm mode the key bit of 0x2A is held back from the operators, but the pitch in the
    // same byte is still stored: block 2 and F-number 0x200.
    EXPECT_EQ(synth.channel(7).fnumber, 0x200);
    EXPECT_EQ(synth.channel(7).block, 2);

    synth.write(0xBD, 0x20 | 0x08 | 0x01); // snare drum and hi-hat
    EXPECT_TRUE(synth.op(16).key);
    EXPECT_TRUE(synth.op(13).key);
    EXPECT_FALSE(synth.op(12).key);
    // The drum bits are levels, so leaving out the snare and hi-hat bits releases those two. The
    // bass drum is the one drum here that keys two operators, 12 and 15.
    synth.write(0xBD, 0x20 | 0x10 | 0x04 | 0x02); // bass drum, tom-tom, top cymbal
    for (int o : {12, 15, 14, 17})
        EXPECT_TRUE(synth.op(o).key) << o;
    EXPECT_FALSE(synth.op(16).key);
    EXPECT_FALSE(synth.op(13).key);

    // Leaving rhythm mode keys channels 6 to 8 from their own key bits.
    synth.write(0xB6, 0x00);
    // Channel 6 has just had its key bit cleared, while channels 7 and 8 still hold theirs from
    // the earlier 0x2A. The drum keys end, and those stored bits take over.
    synth.write(0xBD, 0x00);
    EXPECT_FALSE(synth.op(12).key);
    EXPECT_FALSE(synth.op(15).key);
    for (int o : {13, 16, 14, 17})
        EXPECT_TRUE(synth.op(o).key) << o;
}

TEST(Opl2Synth, NoiseStartsAtOneAndNeverBecomesZero) {
    Opl2Synth synth;
    EXPECT_EQ(synth.noise(), 1u);
    // Blocks of one sample let the loop look at the noise register after every step. The register
    // is 23 bits wide, and a feedback shift register that reached zero would stay there.
    std::vector<std::int16_t> block(1);
    bool changed = false;
    for (int i = 0; i < 200'000; ++i) {
        synth.generate(block);
        ASSERT_NE(synth.noise(), 0u);
        ASSERT_LT(synth.noise(), 1u << 23);
        changed |= synth.noise() != 1u;
    }
    EXPECT_TRUE(changed);
}

TEST(Opl2Synth, LimiterPassesLowLevelsAndBendsLoudOnes) {
    // A sum of 1.0 comes out as 6500, the peak of a single full-volume sine, so full scale is
    // reached at a sum of about 5.04.
    const float unit = 32767.0f / 6500.0f; // a sum of `unit` is full scale after scaling
    struct Case {
        float sum;
        int expected;
    };
    const Case cases[] = {
        {0.0f, 0},
        {1.0f, 6500},
        {-1.0f, -6500},
        {0.6f * unit, 19660}, // exactly at the knee: tanh(0) leaves 0.6
        {-0.6f * unit, -19660},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sum);
        EXPECT_NEAR(Opl2Synth::convert_sample(c.sum), c.expected, 1);
    }
    EXPECT_LT(Opl2Synth::convert_sample(0.99f * unit), int(0.99 * 32767));
    EXPECT_EQ(Opl2Synth::convert_sample(1000.0f), 32767);
    // Both extremes stop at the same magnitude, so the negative side ends at -32767 and not at
    // -32768.
    EXPECT_EQ(Opl2Synth::convert_sample(-1000.0f), -32767);
    // Nine loud voices mixed never wrap.
    Opl2Synth synth;
    for (int c = 0; c < 9; ++c) {
        const int m = c + (c / 3) * 3;
        for (int o : {m, m + 3}) {
            // Turns an operator index into its register offset. Channel 6 has operators 12 and 15,
            // which become offsets 16 and 19.
            const std::uint8_t s = static_cast<std::uint8_t>((o % 6) + (o / 6) * 8);
            synth.write(0x20 + s, 0x21);
            synth.write(0x40 + s, 0x00);
            synth.write(0x60 + s, 0xF0);
            synth.write(0x80 + s, 0x00);
        }
        poke(synth, 0xC0 + c, 0x01);
        poke(synth, 0xA0 + c, 0x00);
        poke(synth, 0xB0 + c, 0x22); // all in phase, same pitch
    }
    int peak = 0;
    for (auto s : render(synth, 5000))
        peak = std::max(peak, std::abs(int(s)));
    // Eighteen full-volume operators in phase would add up to about 117000 without the limiter.
    // The lower bound shows that the mix really was driven into it.
    EXPECT_GT(peak, 30000);
    EXPECT_LE(peak, 32767);
}

} // namespace
