#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <adplug/emuopl.h>
#include <gtest/gtest.h>

#include <vlm/formats/opl2.hpp>

namespace {

using vlm::formats::Opl2Synth;

constexpr int rate = static_cast<int>(Opl2Synth::sample_rate);
constexpr int window = rate / 100; // 10 ms

/// A register write at a sample position.
struct Write {
    int at;
    std::uint8_t reg, value;
};

struct Rendered {
    std::vector<std::int16_t> ours, reference;
};

Rendered render_both(const std::vector<Write>& writes, int samples) {
    Opl2Synth ours;
    CEmuopl reference(rate, true, false);
    reference.init();
    Rendered out{std::vector<std::int16_t>(samples), std::vector<std::int16_t>(samples)};
    int pos = 0;
    std::size_t next = 0;
    while (pos < samples) {
        while (next < writes.size() && writes[next].at <= pos) {
            ours.write(writes[next].reg, writes[next].value);
            reference.write(writes[next].reg, writes[next].value);
            ++next;
        }
        const int until = next < writes.size() ? std::min(samples, writes[next].at) : samples;
        ours.generate(std::span(out.ours).subspan(pos, until - pos));
        reference.update(out.reference.data() + pos, until - pos);
        pos = until;
    }
    return out;
}

/// The fundamental's period in samples: the first strong peak of the autocorrelation, refined
/// with a parabola through its neighbours.
double period_of(const std::vector<std::int16_t>& s, int from, int length) {
    constexpr int max_lag = 2000;
    std::vector<double> r(max_lag + 2);
    for (int lag = 0; lag < max_lag + 2; ++lag) {
        double sum = 0;
        for (int i = from; i < from + length; ++i)
            sum += double(s[i]) * s[i + lag];
        r[lag] = sum;
    }
    double strongest = 0;
    for (int lag = 20; lag <= max_lag; ++lag)
        strongest = std::max(strongest, r[lag]);
    for (int lag = 20; lag <= max_lag; ++lag) {
        if (r[lag] < 0.9 * strongest || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
        const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
        const double d = a - 2 * b + c;
        return d == 0 ? lag : lag + 0.5 * (a - c) / d;
    }
    return 0;
}

std::vector<double> window_levels_db(const std::vector<std::int16_t>& s) {
    std::vector<double> levels;
    for (std::size_t w = 0; w + window <= s.size(); w += window) {
        double energy = 0;
        for (std::size_t i = w; i < w + window; ++i)
            energy += double(s[i]) * s[i];
        levels.push_back(10 * std::log10(energy / window + 1e-9));
    }
    return levels;
}

struct Voice {
    std::string name;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> setup; // operators of channel 0, then 0xC0
    std::uint16_t fnumber;
    std::uint8_t block;
};

std::vector<Write> note_stream(const Voice& v, int key_on, int key_off) {
    std::vector<Write> w{{0, 0x01, 0x20}};
    for (const auto& [reg, value] : v.setup)
        w.push_back({0, reg, value});
    w.push_back({key_on, 0xA0, static_cast<std::uint8_t>(v.fnumber & 0xFF)});
    w.push_back({key_on, 0xB0, static_cast<std::uint8_t>(0x20 | (v.block << 2) | (v.fnumber >> 8))});
    w.push_back({key_off, 0xB0, static_cast<std::uint8_t>((v.block << 2) | (v.fnumber >> 8))});
    return w;
}

// The emulators scale their output differently, so levels are compared after one gain that lines
// up the loudest window of each render. Over the windows that matter (within 30 dB of the peak)
// the level must then follow the reference within 3 dB. Both step their envelopes at the chip's
// rates, but the reference's envelope clock runs at a different phase and its exponent table is
// quantised, so its release slopes run a few per cent steeper: about 2 dB apart by the time a
// note has fallen 30 dB. A wrong rate row or key scale misses by far more within 100 ms. The two
// windows holding the key-on and key-off are left out: the attack curves differ in shape in
// their first milliseconds, and those windows mix silence with sound.
constexpr double level_tolerance_db = 3.0;
constexpr double level_floor_db = 30.0;

TEST(Opl2Reference, PitchAndLevelFollowTheReferenceEmulator) {
    const Voice voices[] = {
        {"sine, instant attack, slow release",
         {{0x20, 0x01},
          {0x23, 0x21},
          {0x40, 0x3F},
          {0x43, 0x00},
          {0x60, 0x00},
          {0x63, 0xF0},
          {0x80, 0x00},
          {0x83, 0x05},
          {0xC0, 0x01}},
         459,
         4},
        {"FM with feedback, multiplier 2",
         {{0x20, 0x02},
          {0x23, 0x21},
          {0x40, 0x18},
          {0x43, 0x00},
          {0x60, 0xF2},
          {0x63, 0xF2},
          {0x80, 0x24},
          {0x83, 0x26},
          {0xC0, 0x06}},
         579,
         3},
        {"slow attack and decay to a sustain level",
         {{0x20, 0x01},
          {0x23, 0x21},
          {0x40, 0x3F},
          {0x43, 0x00},
          {0x60, 0x00},
          {0x63, 0x84},
          {0x80, 0x00},
          {0x83, 0x46},
          {0xC0, 0x01}},
         343,
         5},
        {"decaying, not sustaining, key scale level and rate",
         {{0x20, 0x01},
          {0x23, 0x11},
          {0x40, 0x3F},
          {0x43, 0x80},
          {0x60, 0x00},
          {0x63, 0xF3},
          {0x80, 0x00},
          {0x83, 0x83},
          {0xC0, 0x01}},
         650,
         5},
    };
    for (const auto& v : voices) {
        SCOPED_TRACE(v.name);
        const int key_on = 100, key_off = rate * 6 / 10, length = rate;
        const auto r = render_both(note_stream(v, key_on, key_off), length);

        const int from = key_on + rate / 10;
        const double ours = period_of(r.ours, from, 4000);
        const double reference = period_of(r.reference, from, 4000);
        EXPECT_NEAR(ours / reference, 1.0, 0.01) << "period " << ours << " vs " << reference;

        auto a = window_levels_db(r.ours);
        auto b = window_levels_db(r.reference);
        const double peak_a = *std::max_element(a.begin(), a.end());
        const double peak_b = *std::max_element(b.begin(), b.end());
        int compared = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const double la = a[i] - peak_a, lb = b[i] - peak_b;
            if (la < -level_floor_db && lb < -level_floor_db) continue;
            if (i == std::size_t(key_on / window) || i == std::size_t(key_off / window)) continue;
            ++compared;
            EXPECT_NEAR(la, lb, level_tolerance_db) << "window " << i;
        }
        EXPECT_GT(compared, 20);
    }
}

} // namespace
