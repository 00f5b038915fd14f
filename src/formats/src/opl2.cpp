#include <vlm/formats/opl2.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vlm::formats {
namespace {

constexpr std::uint8_t multipliers[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
constexpr std::uint8_t key_scale_rom[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
constexpr std::uint8_t key_scale_shift[4] = {8, 1, 2, 0};
constexpr std::int32_t vibrato_steps[8] = {0, 1, 2, 1, 0, -1, -2, -1};

constexpr std::array<std::array<std::uint8_t, 8>, 17> make_increments() {
    constexpr std::uint8_t slow[4][8] = {
        {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
    constexpr std::uint8_t fast[4][8] = {
        {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};
    std::array<std::array<std::uint8_t, 8>, 17> rows{};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 8; ++i) {
            rows[r][i] = slow[r][i];
            rows[4 + r][i] = fast[r][i];
            rows[8 + r][i] = static_cast<std::uint8_t>(fast[r][i] * 2);
            rows[12 + r][i] = static_cast<std::uint8_t>(fast[r][i] * 4);
        }
    for (int i = 0; i < 8; ++i)
        rows[16][i] = 8;
    return rows;
}
constexpr auto increments = make_increments();

struct Tables {
    float wave[4][1024]; ///< the sine and the three waveforms cut from it
    /// Attenuation units (0.1875 dB each) to a linear factor. Sums reach 26 + 252 + 511 + 224;
    /// entries from 511 on hold the factor of 511, which stands in for capping the sum.
    float amplitude[1024];
};

const Tables& tables() {
    static const Tables built = [] {
        Tables t{};
        for (int i = 0; i < 1024; ++i) {
            const float sine = static_cast<float>(std::sin((i + 0.5) * 2.0 * std::numbers::pi / 1024.0));
            t.wave[0][i] = sine;
            t.wave[1][i] = std::max(sine, 0.0f);
            t.wave[2][i] = std::fabs(sine);
            t.wave[3][i] = (i & 0x100) ? 0.0f : std::fabs(sine);
        }
        for (int a = 0; a < 1024; ++a)
            t.amplitude[a] = static_cast<float>(std::pow(2.0, -(std::min(a, 511) * 0.1875) / 6.0206));
        return t;
    }();
    return built;
}

/// Operator index of a register's slot offset, or -1 when the offset addresses nothing.
int slot_operator(int offset) {
    if (offset > 0x15 || (offset & 7) >= 6) return -1;
    return (offset & 7) + (offset / 8) * 6;
}

/// 4096 / 2^(9 - feedback) for the feedback values 1 to 7.
constexpr float feedback_scale[8] = {0, 16, 32, 64, 128, 256, 512, 1024};

inline int round_half_away(float x) {
    return static_cast<int>(x + std::copysign(0.5f, x));
}

} // namespace

Opl2Synth::Opl2Synth() {
    reset();
}

void Opl2Synth::reset() {
    amplitude_ = tables().amplitude;
    operators_ = {};
    channels_ = {};
    for (int c = 0; c < 9; ++c) {
        const int m = c + (c / 3) * 3;
        operators_[m].channel = static_cast<std::uint8_t>(c);
        operators_[m + 3].channel = static_cast<std::uint8_t>(c);
        operators_[m + 3].carrier = true;
    }
    waveform_select_ = false;
    note_select_ = false;
    rhythm_ = 0;
    counter_ = 0;
    tremolo_position_ = 0;
    vibrato_position_ = 0;
    noise_ = 1;
    refresh_all();
}

void Opl2Synth::refresh_envelope(int index) {
    Operator& o = operators_[index];
    const Channel& ch = channels_[o.channel];
    Derived& d = derived_[index];
    d.rate_high = -1;
    int rate = 0;
    switch (o.envelope) {
    case Envelope::off:
        return;
    case Envelope::attack:
        rate = o.attack_rate;
        break;
    case Envelope::decay:
        rate = o.decay_rate;
        break;
    case Envelope::sustain:
        if (o.sustaining) return;
        rate = o.release_rate;
        break;
    case Envelope::release:
        rate = o.release_rate;
        break;
    }
    if (rate == 0) return;
    const int n = 2 * ch.block + ((ch.fnumber >> (note_select_ ? 8 : 9)) & 1);
    const int effective = std::min(4 * rate + (o.key_scale_rate ? n : n >> 2), 63);
    const int high = effective >> 2;
    const int low = effective & 3;
    d.rate_high = high;
    d.shift = static_cast<std::uint32_t>(std::max(12 - high, 0));
    d.mask = (1u << d.shift) - 1;
    d.steps = increments[high < 12 ? low : high == 15 ? 16 : 4 * (high - 11) + low].data();
}

void Opl2Synth::refresh(int index) {
    const Operator& o = operators_[index];
    const Channel& ch = channels_[o.channel];
    Derived& d = derived_[index];
    std::int32_t f = ch.fnumber;
    if (o.vibrato) f += ((f >> ((rhythm_ & 0x40) ? 7 : 8)) & 7) * vibrato_steps[vibrato_position_] / 2;
    d.increment = ((static_cast<std::uint32_t>(std::max(f, 0)) << ch.block) >> 1) * multipliers[o.multiplier] >> 1;
    const int k = (key_scale_rom[ch.fnumber >> 6] + 8 * ch.block) * 4;
    const int key_scale = k < 256 ? 0 : (k - 256) >> key_scale_shift[o.key_scale_level];
    d.attenuation = 4 * o.total_level + key_scale;
    d.wave = tables().wave[waveform_select_ ? o.waveform : 0];
    refresh_envelope(index);
}

void Opl2Synth::refresh_channel(int channel) {
    const int m = channel + (channel / 3) * 3;
    refresh(m);
    refresh(m + 3);
}

void Opl2Synth::refresh_all() {
    for (int i = 0; i < 18; ++i)
        refresh(i);
}

void Opl2Synth::set_key(int index, bool on) {
    Operator& o = operators_[index];
    if (o.key == on) return;
    o.key = on;
    if (on) {
        // The level is kept: a note that still sounds attacks from where it is.
        o.accumulator = 0;
        o.phase = 0;
        o.envelope = Envelope::attack;
    } else if (o.envelope != Envelope::off) {
        o.envelope = Envelope::release;
    }
    refresh_envelope(index);
}

void Opl2Synth::write(std::uint8_t reg, std::uint8_t value) {
    const int group = reg & 0xE0;
    if (group >= 0x20 && group <= 0x80 && reg - group <= 0x15) {
        const int index = slot_operator(reg - group);
        if (index < 0) return;
        Operator& o = operators_[index];
        switch (group) {
        case 0x20:
            o.multiplier = value & 15;
            o.key_scale_rate = (value & 0x10) != 0;
            o.sustaining = (value & 0x20) != 0;
            o.vibrato = (value & 0x40) != 0;
            o.tremolo = (value & 0x80) != 0;
            break;
        case 0x40:
            o.key_scale_level = value >> 6;
            o.total_level = value & 0x3F;
            break;
        case 0x60:
            o.attack_rate = value >> 4;
            o.decay_rate = value & 15;
            break;
        case 0x80:
            o.sustain_level = value >> 4;
            o.release_rate = value & 15;
            break;
        }
        refresh(index);
        return;
    }
    if (reg >= 0xE0 && reg <= 0xF5) {
        const int index = slot_operator(reg - 0xE0);
        if (index < 0) return;
        operators_[index].waveform = value & 3;
        refresh(index);
        return;
    }
    if (reg >= 0xA0 && reg <= 0xA8) {
        Channel& ch = channels_[reg - 0xA0];
        ch.fnumber = static_cast<std::uint16_t>((ch.fnumber & 0x300) | value);
        refresh_channel(reg - 0xA0);
        return;
    }
    if (reg >= 0xB0 && reg <= 0xB8) {
        const int c = reg - 0xB0;
        Channel& ch = channels_[c];
        ch.fnumber = static_cast<std::uint16_t>((ch.fnumber & 0xFF) | ((value & 3) << 8));
        ch.block = (value >> 2) & 7;
        ch.key = (value & 0x20) != 0;
        refresh_channel(c);
        // In rhythm mode the drum channels are keyed through register 0xBD only.
        if (c >= 6 && (rhythm_ & 0x20)) return;
        const int m = c + (c / 3) * 3;
        set_key(m, ch.key);
        set_key(m + 3, ch.key);
        return;
    }
    if (reg >= 0xC0 && reg <= 0xC8) {
        Channel& ch = channels_[reg - 0xC0];
        ch.feedback = (value >> 1) & 7;
        ch.connection = value & 1;
        return;
    }
    switch (reg) {
    case 0x01:
        waveform_select_ = (value & 0x20) != 0;
        refresh_all();
        break;
    case 0x08:
        note_select_ = (value & 0x40) != 0;
        refresh_all();
        break;
    case 0xBD: {
        const bool was_rhythm = (rhythm_ & 0x20) != 0;
        const bool vibrato_depth_changed = ((rhythm_ ^ value) & 0x40) != 0;
        rhythm_ = value;
        if (vibrato_depth_changed) refresh_all();
        if (value & 0x20) {
            set_key(12, value & 0x10);
            set_key(15, value & 0x10);
            set_key(16, value & 0x08);
            set_key(14, value & 0x04);
            set_key(17, value & 0x02);
            set_key(13, value & 0x01);
        } else if (was_rhythm) {
            for (int index : {12, 15, 16, 14, 17, 13})
                set_key(index, false);
            for (int c = 6; c < 9; ++c) {
                const int m = c + (c / 3) * 3;
                set_key(m, channels_[c].key);
                set_key(m + 3, channels_[c].key);
            }
        }
        break;
    }
    default:
        break;
    }
}

inline void Opl2Synth::envelope_step(int index) {
    const Derived& d = derived_[index];
    if (d.rate_high < 0) return;
    Operator& o = operators_[index];
    if (o.envelope == Envelope::attack && d.rate_high >= 15) {
        o.envelope = Envelope::decay;
        o.level = 0;
        refresh_envelope(index);
        return;
    }
    if (counter_ & d.mask) return;
    const int step = d.steps[(counter_ >> d.shift) & 7];
    if (step == 0) return;
    switch (o.envelope) {
    case Envelope::attack:
        o.level += (~o.level * step) >> 3;
        if (o.level <= 0) {
            o.level = 0;
            o.envelope = Envelope::decay;
            refresh_envelope(index);
        }
        break;
    case Envelope::decay: {
        const int target = o.sustain_level == 15 ? 496 : o.sustain_level * 16;
        o.level += step;
        if (o.level >= target) {
            o.level = target;
            o.envelope = Envelope::sustain;
            refresh_envelope(index);
        }
        break;
    }
    default:
        o.level += step;
        if (o.level >= 511) {
            o.level = 511;
            o.envelope = Envelope::off;
            refresh_envelope(index);
        }
        break;
    }
}

inline float Opl2Synth::operator_output(int index, std::uint32_t phase, float modulation, std::int32_t tremolo) {
    Operator& o = operators_[index];
    o.previous_output = o.output;
    if (o.envelope == Envelope::off) {
        o.output = 0;
        return 0;
    }
    const Derived& d = derived_[index];
    const int sample_index = round_half_away(static_cast<float>(phase) + modulation) & 0x3FF;
    const int a = (o.tremolo ? tremolo : 0) + d.attenuation + o.level;
    o.output = d.wave[sample_index] * amplitude_[a];
    return o.output;
}

float Opl2Synth::next_sample() {
    ++counter_;
    if ((counter_ & 63) == 0) tremolo_position_ = (tremolo_position_ + 1) % 210;
    if ((counter_ & 1023) == 0) {
        vibrato_position_ = (vibrato_position_ + 1) & 7;
        for (int i = 0; i < 18; ++i)
            if (operators_[i].vibrato) refresh(i);
    }
    noise_ = (noise_ >> 1) | (((noise_ ^ (noise_ >> 14)) & 1) << 22);
    const std::uint32_t p = tremolo_position_;
    const auto tremolo = static_cast<std::int32_t>((p < 105 ? p : 210 - p) >> ((rhythm_ & 0x80) ? 2 : 4));

    // Envelope and phase of one operator; its phase is the operator's phase input unless the
    // rhythm section replaces it.
    const auto advance = [this](int i) {
        const Derived& d = derived_[i];
        // Most samples fall between envelope steps; test that here rather than in a call.
        if (d.rate_high >= 0 && (counter_ & d.mask) == 0) envelope_step(i);
        Operator& o = operators_[i];
        o.accumulator = (o.accumulator + d.increment) & 0x7FFFF;
        o.phase = o.accumulator >> 9;
        return o.phase;
    };
    const auto melodic = [this, tremolo](int c, std::uint32_t pm, std::uint32_t pk) {
        const int m = c + (c / 3) * 3;
        const Operator& mod = operators_[m];
        const Channel& ch = channels_[c];
        // 4096 / 2^(9 - feedback) is a power of two, so the scaling is exact as a product.
        const float w = ch.feedback ? (mod.previous_output + mod.output) * feedback_scale[ch.feedback] : 0.0f;
        const float a = operator_output(m, pm, w, tremolo);
        return ch.connection ? a + operator_output(m + 3, pk, 0, tremolo)
                             : operator_output(m + 3, pk, a * 2048.0f, tremolo);
    };

    float sum = 0;
    const bool rhythm = (rhythm_ & 0x20) != 0;
    const int melodic_channels = rhythm ? 6 : 9;
    for (int c = 0; c < melodic_channels; ++c) {
        const int m = c + (c / 3) * 3;
        const std::uint32_t pm = advance(m);
        sum += melodic(c, pm, advance(m + 3));
    }
    if (rhythm) {
        std::uint32_t phases[18];
        for (int i = 12; i < 18; ++i)
            phases[i] = advance(i);
        const std::uint32_t h = phases[13];
        const std::uint32_t y = phases[17];
        const std::uint32_t n = noise_ & 1;
        const auto bit = [](std::uint32_t v, int b) { return (v >> b) & 1u; };
        const std::uint32_t x = (bit(h, 2) ^ bit(h, 7)) | (bit(h, 3) ^ bit(y, 5)) | (bit(y, 3) ^ bit(y, 5));
        phases[13] = (x << 9) | (x != n ? 0xD0u : 0x34u);
        phases[16] = (bit(h, 8) << 9) | ((bit(h, 8) ^ n) << 8);
        phases[17] = (x << 9) | 0x80u;
        sum += melodic(6, phases[12], phases[15]); // the bass drum sounds like a melodic channel
        for (int c = 7; c < 9; ++c) {
            const int m = c + 6;
            const Operator& mod = operators_[m];
            const Channel& ch = channels_[c];
            const float w = ch.feedback ? (mod.previous_output + mod.output) * feedback_scale[ch.feedback] : 0.0f;
            sum += 2 * (operator_output(m, phases[m], w, tremolo) + operator_output(m + 3, phases[m + 3], 0, tremolo));
        }
    }
    return sum;
}

std::int16_t Opl2Synth::convert_sample(float sum) {
    const double s = static_cast<double>(sum) * 6500.0 / 32767.0;
    double a = std::fabs(s);
    // Soft knee: below 0.6 the signal passes unchanged, above it bends towards 1.0.
    if (a >= 0.6) a = std::tanh((a - 0.6) / 0.4) * 0.4 + 0.6;
    return static_cast<std::int16_t>((s < 0 ? -a : a) * 32767.0);
}

void Opl2Synth::generate(std::span<std::int16_t> out) {
    for (auto& sample : out)
        sample = convert_sample(next_sample());
}

} // namespace vlm::formats
