#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace vlm::formats {

/// A YM3812 (OPL2) FM chip, far enough to play AdLib music: register writes in, mono 16-bit
/// samples out at the chip's own rate. The timing (envelopes, tremolo, vibrato, noise, rhythm
/// phases) follows the chip; the signal path is floating point with a soft limiter at the end.
/// Timers, CSM mode and the status register are not emulated.
class Opl2Synth {
public:
    static constexpr std::uint32_t sample_rate = 49'716;

    enum class Envelope : std::uint8_t { off = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

    struct Operator {
        std::uint8_t multiplier = 0;
        bool key_scale_rate = false;
        bool sustaining = false;
        bool vibrato = false;
        bool tremolo = false;
        std::uint8_t key_scale_level = 0;
        std::uint8_t total_level = 0;
        std::uint8_t attack_rate = 0;
        std::uint8_t decay_rate = 0;
        std::uint8_t sustain_level = 0;
        std::uint8_t release_rate = 0;
        std::uint8_t waveform = 0;
        Envelope envelope = Envelope::off;
        std::int32_t level = 511; ///< 0 loudest, 511 silent
        std::uint32_t accumulator = 0;
        std::uint32_t phase = 0;
        float output = 0;
        float previous_output = 0;
        bool key = false;
        std::uint8_t channel = 0;
        bool carrier = false;
    };

    struct Channel {
        std::uint16_t fnumber = 0;
        std::uint8_t block = 0;
        bool key = false;
        std::uint8_t feedback = 0;
        std::uint8_t connection = 0;
    };

    Opl2Synth();

    void reset();
    /// Applies one register write at once; unknown registers are ignored.
    void write(std::uint8_t reg, std::uint8_t value);
    /// Fills the whole span with consecutive samples.
    void generate(std::span<std::int16_t> out);

    /// The limiter that turns a mixed sum (1.0 is one full-scale operator) into a sample.
    static std::int16_t convert_sample(float sum);

    const Operator& op(int index) const { return operators_[index]; }
    const Channel& channel(int index) const { return channels_[index]; }
    std::uint32_t noise() const { return noise_; }
    std::uint32_t sample_counter() const { return counter_; }
    std::uint8_t rhythm_register() const { return rhythm_; }

private:
    /// What the sample loop needs of an operator, worked out again whenever a register or an
    /// envelope state it depends on changes, so that a sample costs a few look-ups per operator.
    struct Derived {
        std::uint32_t increment = 0;  ///< phase step, vibrato included
        std::int32_t attenuation = 0; ///< total level and key scale, in envelope units
        std::int32_t rate_high = 0;   ///< effective envelope rate >> 2; -1 when the envelope holds
        std::uint32_t shift = 0;      ///< the envelope steps when the counter's low `shift` bits are 0
        std::uint32_t mask = 0;       ///< those bits
        const std::uint8_t* steps = nullptr;
        std::int32_t wave = 0; ///< the first entry of the operator's waveform in the wave table
    };
    /// The per-sample state of `generate`, laid out by channel so that channels run side by side.
    struct Lanes;

    void set_key(int index, bool on);
    void refresh(int index);
    void refresh_envelope(int index);
    void refresh_channel(int channel);
    void refresh_all();
    /// Runs one envelope step of the operator; true when its envelope state changed.
    bool envelope_step(int index);
    void load(Lanes& lanes) const;
    void store(Lanes& lanes);
    void render(Lanes& lanes, std::span<std::int16_t> out);

    std::array<Derived, 18> derived_{};
    const float* amplitude_ = nullptr; ///< the shared attenuation-to-factor table
    std::array<Operator, 18> operators_{};
    std::array<Channel, 9> channels_{};
    bool waveform_select_ = false;
    bool note_select_ = false;
    std::uint8_t rhythm_ = 0;
    std::uint32_t counter_ = 0;
    std::uint32_t tremolo_position_ = 0;
    std::uint32_t vibrato_position_ = 0;
    std::uint32_t noise_ = 1;
};

} // namespace vlm::formats
