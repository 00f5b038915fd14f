#include <vlm/formats/opl2.hpp>

#include <algorithm>
#include <bit>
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

/// Where the silent row of the wave table starts: operators whose envelope is off read it.
constexpr std::int32_t silent_wave = 4 * 1024;

struct Tables {
    /// The sine, the three waveforms cut from it, and a row of zeros for operators that are off.
    float wave[5][1024];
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

/// 4096 / 2^(9 - feedback) for the feedback values 1 to 7; at 0 the feedback is off.
constexpr float feedback_scale[8] = {0, 16, 32, 64, 128, 256, 512, 1024};

std::int32_t tremolo_depth(std::uint32_t position, std::uint8_t rhythm) {
    return static_cast<std::int32_t>((position < 105 ? position : 210 - position) >> ((rhythm & 0x80) ? 2 : 4));
}

using f32x4 = float __attribute__((vector_size(16)));
using i32x4 = std::int32_t __attribute__((vector_size(16)));
using u32x4 = std::uint32_t __attribute__((vector_size(16)));
using f32x1 = float __attribute__((vector_size(4)));
using i32x1 = std::int32_t __attribute__((vector_size(4)));
using u32x1 = std::uint32_t __attribute__((vector_size(4)));

/// Some channels side by side, one lane each; F, I and U are their float, signed and unsigned
/// vectors. The first index of each pair is the operator's role: 0 modulator, 1 carrier.
template <typename F, typename I, typename U>
struct ChannelLanes {
    static constexpr int width = sizeof(F) / sizeof(float);
    I accumulator[2]{};
    I increment[2]{};
    I wave[2]{}; ///< the first entry of each operator's row in the wave table
    F gain[2]{};
    F output[2]{};
    F previous_output[2]{};
    F feedback{};   ///< the scale of the modulator's feedback, 0 without feedback
    F modulation{}; ///< 2048 where the modulator modulates the carrier, else 0
    F both{};       ///< 1 where both operators sound, else 0
    F factor{};     ///< what the sum of both is multiplied by: 2 for the drums of channels 7 and 8
    I phase[2]{};   ///< the phase inputs of this sample

    void advance() {
        for (int role = 0; role < 2; ++role) {
            accumulator[role] = (accumulator[role] + increment[role]) & 0x7FFFF;
            phase[role] = accumulator[role] >> 9;
        }
    }

    /// The operators' outputs: wave table entries at the phases plus modulation, rounded to the
    /// nearest entry with halves away from zero, times the gains.
    F output_of(const float* table, int role, F modulation_input) const {
        const F x = __builtin_convertvector(phase[role], F) + modulation_input;
        const I sign = std::bit_cast<I>(x) & static_cast<std::int32_t>(0x80000000u);
        const F half = std::bit_cast<F>(sign | 0x3F000000); // 0.5 with the sign of x
        // Unsigned, the indices need no sign extension on their way to the loads.
        const U index = std::bit_cast<U>((__builtin_convertvector(x + half, I) & 0x3FF) + wave[role]);
        F value;
        for (int lane = 0; lane < width; ++lane)
            value[lane] = table[index[lane]];
        return value * gain[role];
    }

    /// Runs both operators and returns each channel's output.
    F mix(const float* table) {
        const F w = (previous_output[0] + output[0]) * feedback;
        previous_output[0] = output[0];
        const F a = output_of(table, 0, w);
        output[0] = a;
        previous_output[1] = output[1];
        const F b = output_of(table, 1, a * modulation);
        output[1] = b;
        // Where the carrier sounds alone, b + a * 0 can differ from b only in the sign of a zero,
        // which leaves the mixed sum as it is.
        return (b + a * both) * factor;
    }
};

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
    d.wave = (waveform_select_ ? o.waveform : 0) * 1024;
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

/// Channels 0 to 7 run four to a vector, channel 8 on its own.
struct Opl2Synth::Lanes {
    ChannelLanes<f32x4, i32x4, u32x4> wide[2];
    ChannelLanes<f32x1, i32x1, u32x1> last;
    std::int32_t tremolo = 0;
    /// The smallest step mask of all running envelopes: while the counter has one of its bits
    /// set, no envelope steps.
    std::uint32_t due_mask = 0;

    /// Calls `visit(lanes, lane)` with the lanes that hold the channel.
    template <typename Visit>
    void at(int channel, Visit&& visit) {
        if (channel < 8)
            visit(wide[channel / 4], channel % 4);
        else
            visit(last, 0);
    }

    /// Brings the operator's wave row and gain up to date with its envelope.
    void place(const Opl2Synth& synth, int index) {
        const Operator& o = synth.operators_[index];
        const Derived& d = synth.derived_[index];
        const int role = o.carrier ? 1 : 0;
        at(o.channel, [&](auto& lanes, int lane) {
            lanes.wave[role][lane] = o.envelope == Envelope::off ? silent_wave : d.wave;
            lanes.gain[role][lane] = synth.amplitude_[(o.tremolo ? tremolo : 0) + d.attenuation + o.level];
        });
    }

    void find_due_mask(const Opl2Synth& synth) {
        due_mask = ~0u;
        for (const Derived& d : synth.derived_)
            if (d.rate_high >= 0) due_mask = std::min(due_mask, d.mask);
    }
};

bool Opl2Synth::envelope_step(int index) {
    const Derived& d = derived_[index];
    Operator& o = operators_[index];
    if (o.envelope == Envelope::attack && d.rate_high >= 15) {
        o.envelope = Envelope::decay;
        o.level = 0;
        refresh_envelope(index);
        return true;
    }
    const int step = d.steps[(counter_ >> d.shift) & 7];
    if (step == 0) return false;
    switch (o.envelope) {
    case Envelope::attack:
        o.level += (~o.level * step) >> 3;
        if (o.level > 0) return false;
        o.level = 0;
        o.envelope = Envelope::decay;
        break;
    case Envelope::decay: {
        const int target = o.sustain_level == 15 ? 496 : o.sustain_level * 16;
        o.level += step;
        if (o.level < target) return false;
        o.level = target;
        o.envelope = Envelope::sustain;
        break;
    }
    default:
        o.level += step;
        if (o.level < 511) return false;
        o.level = 511;
        o.envelope = Envelope::off;
        break;
    }
    refresh_envelope(index);
    return true;
}

void Opl2Synth::load(Lanes& lanes) const {
    lanes.tremolo = tremolo_depth(tremolo_position_, rhythm_);
    for (int i = 0; i < 18; ++i) {
        const Operator& o = operators_[i];
        const int role = o.carrier ? 1 : 0;
        lanes.at(o.channel, [&](auto& channel_lanes, int lane) {
            channel_lanes.accumulator[role][lane] = static_cast<std::int32_t>(o.accumulator);
            channel_lanes.increment[role][lane] = static_cast<std::int32_t>(derived_[i].increment);
            channel_lanes.output[role][lane] = o.output;
            channel_lanes.previous_output[role][lane] = o.previous_output;
        });
        lanes.place(*this, i);
    }
    const bool rhythm = (rhythm_ & 0x20) != 0;
    for (int c = 0; c < 9; ++c) {
        const Channel& ch = channels_[c];
        // In rhythm mode the drums of channels 7 and 8 sound both operators, doubled.
        const bool drum = rhythm && c >= 7;
        const bool both = ch.connection || drum;
        lanes.at(c, [&](auto& channel_lanes, int lane) {
            // 4096 / 2^(9 - feedback) is a power of two, so the scaling is exact as a product.
            channel_lanes.feedback[lane] = feedback_scale[ch.feedback];
            channel_lanes.modulation[lane] = both ? 0.0f : 2048.0f;
            channel_lanes.both[lane] = both ? 1.0f : 0.0f;
            channel_lanes.factor[lane] = drum ? 2.0f : 1.0f;
        });
    }
    lanes.find_due_mask(*this);
}

void Opl2Synth::store(Lanes& lanes) {
    for (Operator& o : operators_) {
        const int role = o.carrier ? 1 : 0;
        lanes.at(o.channel, [&](const auto& channel_lanes, int lane) {
            o.accumulator = static_cast<std::uint32_t>(channel_lanes.accumulator[role][lane]);
            o.output = channel_lanes.output[role][lane];
            o.previous_output = channel_lanes.previous_output[role][lane];
        });
        o.phase = o.accumulator >> 9;
    }
}

// Between register writes only the envelopes, tremolo and vibrato change, so those are tested for
// each sample and the operators computed a vector of channels at a time. An operator whose
// envelope is off reads the silent wave row, which keeps its output at +0 without a branch; a
// modulation of -0 where there is none leaves the rounded phase as it is.
void Opl2Synth::render(Lanes& lanes, std::span<std::int16_t> out) {
    const float* table = &tables().wave[0][0];
    const bool rhythm = (rhythm_ & 0x20) != 0;
    for (auto& sample : out) {
        ++counter_;
        if ((counter_ & 63) == 0) {
            tremolo_position_ = (tremolo_position_ + 1) % 210;
            const std::int32_t tremolo = tremolo_depth(tremolo_position_, rhythm_);
            if (tremolo != lanes.tremolo) {
                lanes.tremolo = tremolo;
                for (int i = 0; i < 18; ++i)
                    if (operators_[i].tremolo) lanes.place(*this, i);
            }
        }
        if ((counter_ & 1023) == 0) {
            vibrato_position_ = (vibrato_position_ + 1) & 7;
            for (int i = 0; i < 18; ++i) {
                const Operator& o = operators_[i];
                if (!o.vibrato) continue;
                refresh(i);
                lanes.at(o.channel, [&](auto& channel_lanes, int lane) {
                    channel_lanes.increment[o.carrier ? 1 : 0][lane] = static_cast<std::int32_t>(derived_[i].increment);
                });
            }
        }
        noise_ = (noise_ >> 1) | (((noise_ ^ (noise_ >> 14)) & 1) << 22);

        if ((counter_ & lanes.due_mask) == 0) {
            bool changed = false;
            for (int i = 0; i < 18; ++i) {
                const Derived& d = derived_[i];
                if (d.rate_high < 0 || (counter_ & d.mask) != 0) continue;
                changed |= envelope_step(i);
                lanes.place(*this, i);
            }
            if (changed) lanes.find_due_mask(*this);
        }

        for (auto& channel_lanes : lanes.wide)
            channel_lanes.advance();
        lanes.last.advance();
        if (rhythm) {
            // Hi-hat (modulator of channel 7), snare drum (carrier of 7) and top cymbal (carrier
            // of 8) take phases made from the hi-hat's, the cymbal's and the noise.
            const auto h = static_cast<std::uint32_t>(lanes.wide[1].phase[0][3]);
            const auto y = static_cast<std::uint32_t>(lanes.last.phase[1][0]);
            const std::uint32_t n = noise_ & 1;
            const auto bit = [](std::uint32_t v, int b) { return (v >> b) & 1u; };
            const std::uint32_t x = (bit(h, 2) ^ bit(h, 7)) | (bit(h, 3) ^ bit(y, 5)) | (bit(y, 3) ^ bit(y, 5));
            lanes.wide[1].phase[0][3] = static_cast<std::int32_t>((x << 9) | (x != n ? 0xD0u : 0x34u));
            lanes.wide[1].phase[1][3] = static_cast<std::int32_t>((bit(h, 8) << 9) | ((bit(h, 8) ^ n) << 8));
            lanes.last.phase[1][0] = static_cast<std::int32_t>((x << 9) | 0x80u);
        }

        const f32x4 low = lanes.wide[0].mix(table);
        const f32x4 high = lanes.wide[1].mix(table);
        const f32x1 last = lanes.last.mix(table);
        // Added in channel order, as the mix is defined.
        const float sum = 0.0f + low[0] + low[1] + low[2] + low[3] + high[0] + high[1] + high[2] + high[3] + last[0];
        sample = convert_sample(sum);
    }
}

std::int16_t Opl2Synth::convert_sample(float sum) {
    const double s = static_cast<double>(sum) * 6500.0 / 32767.0;
    double a = std::fabs(s);
    // Soft knee: below 0.6 the signal passes unchanged, above it bends towards 1.0.
    if (a >= 0.6) a = std::tanh((a - 0.6) / 0.4) * 0.4 + 0.6;
    return static_cast<std::int16_t>((s < 0 ? -a : a) * 32767.0);
}

void Opl2Synth::generate(std::span<std::int16_t> out) {
    if (out.empty()) return;
    Lanes lanes;
    load(lanes);
    render(lanes, out);
    store(lanes);
}

} // namespace vlm::formats
