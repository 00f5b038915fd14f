/*
 * Decodes WAV, Ogg Vorbis and FLAC bytes into 16 bit PCM, then checks, resamples and levels the
 * result. The file name picks a `SoundKind`, which selects the decoder in `decode_sound_file` or,
 * for a first look, in `decode_sound_start`. The decoders enforce rough length guards of their
 * own, and `check_sound_format` applies the exact limits to what they return. `to_cd_audio` and
 * `normalize_loudness` work on any decoded sound and need no decoder state.
 */
#include <vlm/content/content_error.hpp>
#include <vlm/content/flac.hpp>
#include <vlm/content/sound.hpp>
#include <vlm/content/vfs.hpp>

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace vlm::content {

using vlm::formats::PcmSound;

namespace {

constexpr std::uint32_t min_rate = 4000;
constexpr std::uint32_t max_rate = 48000;
constexpr std::uint64_t max_seconds = 600;
// Decoding guards sit one second above the accepted length, so that `check_sound_format`
// alone decides whether a sound is too long.
constexpr std::uint64_t wav_frame_guard = 48000ull * 601;
constexpr std::uint64_t flac_frame_guard = 44100ull * 601;
constexpr int vorbis_read_bytes = 16384;

bool ends_with(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Clamping comes before the cast, because converting an out of range double to a 16 bit integer is
// undefined. 32767.6 rounds to 32768 and is then held at 32767.
std::int16_t clamp_sample(double value) {
    return static_cast<std::int16_t>(std::clamp(std::round(value), -32768.0, 32767.0));
}

std::string vorbis_error_text(long code) {
    switch (code) {
    case OV_HOLE:
        return "data interrupted (missing or broken page)";
    case OV_EREAD:
        return "read error";
    case OV_EFAULT:
        return "internal decoder error";
    case OV_EINVAL:
        return "invalid stream";
    case OV_ENOTVORBIS:
        return "not an Ogg Vorbis stream";
    case OV_EBADHEADER:
        return "broken Vorbis header";
    case OV_EVERSION:
        return "unsupported Vorbis version";
    case OV_EBADLINK:
        return "broken stream link";
    default:
        return fmt::format("Vorbis error {}", code);
    }
}

// Cursor over bytes owned by the caller. `position` stays between 0 and the size, which keeps the
// subtraction in `vorbis_read` from wrapping.
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

// Follows the `fread` contract: the result counts items, not bytes, and 0 marks the end of the
// data.
size_t vorbis_read(void* out, size_t size, size_t count, void* source) {
    auto& reader = *static_cast<MemoryReader*>(source);
    if (size == 0) return 0;
    const std::size_t left = reader.bytes.size() - reader.position;
    const std::size_t copied = std::min(left, size * count);
    if (copied != 0) std::memcpy(out, reader.bytes.data() + reader.position, copied);
    reader.position += copied;
    return copied / size;
}

// Follows the `fseek` contract. Landing exactly on the end is allowed, since vorbisfile seeks
// there to measure the stream; a target outside the data returns -1 and leaves the position
// unchanged.
int vorbis_seek(void* source, ogg_int64_t offset, int whence) {
    auto& reader = *static_cast<MemoryReader*>(source);
    ogg_int64_t base = 0;
    if (whence == SEEK_SET)
        base = 0;
    else if (whence == SEEK_CUR)
        base = static_cast<ogg_int64_t>(reader.position);
    else if (whence == SEEK_END)
        base = static_cast<ogg_int64_t>(reader.bytes.size());
    else
        return -1;
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(reader.bytes.size())) return -1;
    reader.position = static_cast<std::size_t>(target);
    return 0;
}

long vorbis_tell(void* source) {
    return static_cast<long>(static_cast<MemoryReader*>(source)->position);
}

// `whole` false stops after the first block and leaves the channel and rate limits to the caller.
PcmSound decode_vorbis(std::span<const std::uint8_t> bytes, std::string_view name, bool whole) {
    MemoryReader reader{bytes, 0};
    OggVorbis_File file;
    // The close callback is null because the reader does not own the bytes. `reader` has to live
    // as long as `file`, which keeps a pointer to it.
    const ov_callbacks callbacks{vorbis_read, vorbis_seek, nullptr, vorbis_tell};
    if (const int code = ov_open_callbacks(&reader, &file, nullptr, 0, callbacks); code < 0)
        throw ContentError(fmt::format("{}: {}", name, vorbis_error_text(code)));
    // Declared after the open has succeeded, so `ov_clear` runs on the normal return and on the
    // throws below.
    struct Clear {
        OggVorbis_File* file;
        ~Clear() { ov_clear(file); }
    } clear{&file};

    // Rate and channel count are read once and applied to all samples, which would be wrong for
    // chained streams that change them midway.
    if (const long streams = ov_streams(&file); streams != 1)
        throw ContentError(fmt::format("{}: {} logical streams; a sound has exactly one", name, streams));
    const vorbis_info* info = ov_info(&file, -1);
    if (!info || (whole && info->channels != 1 && info->channels != 2))
        throw ContentError(fmt::format("{}: {} channels; a sound is mono or stereo", name, info ? info->channels : 0));
    if (info->rate <= 0 || (whole && info->rate > static_cast<long>(max_rate)))
        throw ContentError(fmt::format("{}: {} Hz, allowed {}..{}", name, info->rate, min_rate, max_rate));

    PcmSound sound;
    sound.rate = static_cast<std::uint32_t>(info->rate);
    sound.channels = static_cast<std::uint16_t>(info->channels);
    // Counts samples, not frames, hence the channel factor. At 48000 Hz stereo it is 48000 * 2 *
    // 601 = 57696000.
    const std::uint64_t guard = std::uint64_t{sound.rate} * sound.channels * 601;
    char buffer[vorbis_read_bytes];
    for (;;) {
        int link = 0;
        // The arguments ask for little endian, two byte, signed samples. The result is a byte
        // count, 0 at the end and negative on an error.
        const long got = ov_read(&file, buffer, vorbis_read_bytes, 0, 2, 1, &link);
        if (got == 0) break;
        // A gap in the data also arrives as a negative code and fails the whole sound, though the
        // library could read on past it.
        if (got < 0)
            throw ContentError(
                fmt::format("{}: {} after {} samples", name, vorbis_error_text(got), sound.samples.size()));
        const std::size_t count = static_cast<std::size_t>(got) / 2;
        const std::size_t old = sound.samples.size();
        sound.samples.resize(old + count);
        for (std::size_t i = 0; i < count; ++i) {
            // Going through unsigned bytes avoids sign extension of `char`: FE FF becomes 0xFFFE,
            // which is -2.
            const auto low = static_cast<std::uint8_t>(buffer[i * 2]);
            const auto high = static_cast<std::uint8_t>(buffer[i * 2 + 1]);
            sound.samples[old + i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        }
        if (sound.samples.size() > guard) throw ContentError(fmt::format("{}: longer than {} s", name, max_seconds));
        if (!whole) break;
    }
    return sound;
}

// Thrown from the FLAC block callback to leave the decoder early. It does not derive from
// `std::exception`, so it cannot be mistaken for a decoding error.
struct FirstBlockRead {};

// Takes the bytes as interleaved little endian stereo at the CD rate. An odd byte at the end is
// dropped by the division.
PcmSound flac_sound(const std::vector<std::uint8_t>& pcm) {
    PcmSound sound;
    sound.rate = cd_audio_rate;
    sound.channels = 2;
    sound.samples.resize(pcm.size() / 2);
    for (std::size_t i = 0; i < sound.samples.size(); ++i)
        sound.samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[i * 2] | (pcm[i * 2 + 1] << 8)));
    return sound;
}

} // namespace

// Goes by the extension alone, compared in the `upper_key` form; the contents are not looked at.
std::optional<SoundKind> sound_kind_for(std::string_view name) {
    const std::string key = upper_key(name);
    if (ends_with(key, ".WAV")) return SoundKind::wav;
    if (ends_with(key, ".OGG")) return SoundKind::ogg_vorbis;
    if (ends_with(key, ".FLAC")) return SoundKind::flac;
    return std::nullopt;
}

std::string_view sound_kind_name(SoundKind kind) {
    switch (kind) {
    case SoundKind::wav:
        return "WAV";
    case SoundKind::ogg_vorbis:
        return "Ogg Vorbis";
    case SoundKind::flac:
        return "FLAC";
    }
    return "?";
}

// Decodes the whole file. FLAC errors are rethrown as `ContentError` with the name in front, as
// the Vorbis path does for its own.
PcmSound decode_sound_file(std::span<const std::uint8_t> bytes, SoundKind kind, std::string_view name) {
    switch (kind) {
    case SoundKind::wav: {
        PcmSound sound = vlm::formats::read_wav(bytes, std::string(name));
        // The test for zero channels protects the division; such a sound is passed on for
        // `check_sound_format` to refuse.
        if (sound.channels != 0 && sound.samples.size() / sound.channels > wav_frame_guard)
            throw ContentError(fmt::format("{}: longer than {} s", name, max_seconds));
        return sound;
    }
    case SoundKind::ogg_vorbis:
        return decode_vorbis(bytes, name, true);
    case SoundKind::flac:
        try {
            return flac_sound(decode_flac(bytes, flac_frame_guard));
        } catch (const std::exception& error) {
            throw ContentError(fmt::format("{}: {}", name, error.what()));
        }
    }
    throw ContentError(fmt::format("{}: unknown sound file kind", name));
}

// Gives the format and some opening samples without the length guards. Vorbis and FLAC stop after
// their first block, while WAV is read in full.
PcmSound decode_sound_start(std::span<const std::uint8_t> bytes, SoundKind kind, std::string_view name) {
    switch (kind) {
    case SoundKind::wav:
        return vlm::formats::read_wav(bytes, std::string(name));
    case SoundKind::ogg_vorbis:
        return decode_vorbis(bytes, name, false);
    case SoundKind::flac: {
        std::vector<std::uint8_t> pcm;
        try {
            decode_flac_memory(
                bytes,
                [&](std::span<const std::uint8_t> block) {
                    // The block is copied out before the throw, since the decoder that lent it is
                    // being unwound.
                    pcm.assign(block.begin(), block.end());
                    throw FirstBlockRead{};
                },
                no_frame_limit);
        } catch (const FirstBlockRead&) {
        } catch (const std::exception& error) {
            throw ContentError(fmt::format("{}: {}", name, error.what()));
        }
        // If the decoder ended without delivering a block, `pcm` is empty and so is the sound.
        return flac_sound(pcm);
    }
    }
    throw ContentError(fmt::format("{}: unknown sound file kind", name));
}

// Returns the reason for a refusal, or nothing when the sound is acceptable. Channels and rate are
// tested first because both are divisors further down.
std::optional<std::string> check_sound_format(const PcmSound& sound) {
    if (sound.channels != 1 && sound.channels != 2) return fmt::format("{} channels, allowed 1 or 2", sound.channels);
    if (sound.rate < min_rate || sound.rate > max_rate)
        return fmt::format("{} Hz, allowed {}..{}", sound.rate, min_rate, max_rate);
    const std::uint64_t frames = sound.samples.size() / sound.channels;
    if (frames == 0) return "no samples";
    // Whole seconds are compared, so anything below 601 s passes. At 48000 Hz, 28848000 frames
    // make 601 s and are refused, while one frame fewer counts as 600.
    if (const std::uint64_t seconds = frames / sound.rate; seconds > max_seconds)
        return fmt::format("{} s long, at most {} s", seconds, max_seconds);
    return std::nullopt;
}

// Always returns stereo at the CD rate, with no samples when the input has no usable format or
// data. Mono is copied to both sides by reading channel 0 twice.
PcmSound to_cd_audio(const PcmSound& sound) {
    PcmSound out;
    out.rate = cd_audio_rate;
    out.channels = 2;
    if (sound.channels == 0 || sound.rate == 0 || sound.samples.empty()) return out;
    const std::size_t channels = sound.channels;
    const std::uint64_t frames = sound.samples.size() / channels;
    const std::size_t right = channels == 2 ? 1 : 0;
    const auto at = [&](std::uint64_t frame, std::size_t channel) { return sound.samples[frame * channels + channel]; };
    if (sound.rate == cd_audio_rate) {
        out.samples.resize(frames * 2);
        for (std::uint64_t i = 0; i < frames; ++i) {
            out.samples[i * 2] = at(i, 0);
            out.samples[i * 2 + 1] = at(i, right);
        }
        return out;
    }
    // Multiplying before dividing keeps the fraction: 100 frames at 22050 Hz become 200 at 44100.
    const std::uint64_t out_frames = frames * cd_audio_rate / sound.rate;
    const double step = sound.rate / static_cast<double>(cd_audio_rate);
    out.samples.resize(out_frames * 2);
    for (std::uint64_t i = 0; i < out_frames; ++i) {
        // Linear interpolation between two neighbouring input frames. With a step of 0.5, output
        // frame 3 lies at 1.5 and is the mean of input frames 1 and 2.
        const double p = static_cast<double>(i) * step;
        const auto i0 = static_cast<std::uint64_t>(p);
        // The last input frame has no successor, so it is blended with itself instead of reading
        // past the end.
        const std::uint64_t i1 = std::min(i0 + 1, frames - 1);
        const double f = p - static_cast<double>(i0);
        out.samples[i * 2] = clamp_sample(at(i0, 0) * (1 - f) + at(i1, 0) * f);
        out.samples[i * 2 + 1] = clamp_sample(at(i0, right) * (1 - f) + at(i1, right) * f);
    }
    return out;
}

// Both levels are fractions of full scale. Channels are pooled, so a stereo sound gets one RMS and
// one peak.
SoundLevels sound_levels(const PcmSound& sound) {
    if (sound.samples.empty()) return {};
    double squares = 0;
    int peak = 0;
    for (const std::int16_t sample : sound.samples) {
        squares += static_cast<double>(sample) * sample;
        // Widened to int first, so that -32768 has a positive counterpart and gives a peak of
        // exactly 1.0.
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return {std::sqrt(squares / static_cast<double>(sound.samples.size())) / 32768.0, peak / 32768.0};
}

// Changes the samples in place and returns the gain applied, or 1.0 when they were left alone, as
// for silence or a target outside 0 to 1.
double normalize_loudness(PcmSound& sound, double target_rms) {
    const SoundLevels levels = sound_levels(sound);
    if (levels.rms <= 0 || levels.peak <= 0 || target_rms <= 0 || target_rms > 1) return 1.0;
    // The smallest limit wins: the target, a fourfold boost, or a peak of 0.891. RMS 0.05, peak
    // 0.5 and target 0.2 allow 4, 4 and 1.782, so the gain is 1.782.
    const double gain = std::min({target_rms / levels.rms, 4.0, 0.891 / levels.peak});
    // A change below one percent is skipped, which spares the samples another rounding.
    if (std::abs(gain - 1) < 0.01) return 1.0;
    for (std::int16_t& sample : sound.samples)
        sample = clamp_sample(sample * gain);
    return gain;
}

} // namespace vlm::content
