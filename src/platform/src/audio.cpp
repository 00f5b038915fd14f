#include <vlm/platform/audio.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vlm/platform/platform.hpp>
#include <vlm/platform/sdl_library.hpp>

#include "sdl_support.hpp"

namespace vlm::platform {

namespace {

using detail::sdl_fail;
using detail::text_or;

constexpr float max_gain = 4.0f;
/// The most bytes one call may queue.
constexpr std::uint64_t max_queue_bytes = std::numeric_limits<std::int32_t>::max();
/// Sample frames per device buffer: about 23 ms at 22050 Hz, so a volume change is heard soon.
constexpr Uint16 device_frames = 512;

void check_format(AudioFormat format) {
    if (format.rate < audio_min_rate || format.rate > audio_max_rate || format.channels < 1 ||
        format.channels > audio_max_channels)
        detail::refuse("AudioOutput",
                       fmt::format("unsupported audio format: {} Hz, {} channels", format.rate, format.channels));
}

} // namespace

/// The samples waiting for the device live in `fifo` from `read` on, in the input `format`. The
/// device keeps the format it opened with for the output's whole life: `converter` turns the input
/// into the device's format, and a new input format replaces only the converter, so the device
/// neither restarts nor loses what it has played. The main thread changes `fifo` and `converter`
/// under SDL_LockAudioDevice (which may allocate); the callback feeds the converter from `fifo`.
struct AudioOutput::Impl {
    SDL_AudioDeviceID device_id = 0;
    AudioFormat format;
    AudioFormat device_format;
    float volume = 1.0f;
    std::string device;
    bool audio_started = false;
    SDL_AudioStream* converter = nullptr;
    std::vector<std::int16_t> fifo;
    std::size_t read = 0;

    ~Impl() {
        if (device_id) SDL_CloseAudioDevice(device_id); // the callback has ended when this returns
        if (converter) SDL_FreeAudioStream(converter);
        if (audio_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    static void SDLCALL pull(void* userdata, Uint8* stream, int length) {
        auto& self = *static_cast<Impl*>(userdata);
        // The converter gets input until it holds a device buffer; the end of the queue is flushed
        // through it, since a converter that changes the rate keeps some input back.
        const std::size_t chunk = std::size_t{device_frames} * static_cast<std::size_t>(self.format.channels);
        while (SDL_AudioStreamAvailable(self.converter) < length && self.read < self.fifo.size()) {
            const std::size_t left = self.fifo.size() - self.read;
            // Chunks are whole frames; a part of a frame at the very end cannot be played.
            std::size_t count = std::min(chunk, left);
            count -= count % static_cast<std::size_t>(self.format.channels);
            if (count > 0 && SDL_AudioStreamPut(self.converter, self.fifo.data() + self.read,
                                                static_cast<int>(count * sizeof(std::int16_t))) != 0)
                break; // out of memory: silence now, the samples stay queued for the next buffer
            self.read += count > 0 ? count : left;
            if (self.read == self.fifo.size()) {
                self.fifo.clear(); // keeps its storage
                self.read = 0;
                SDL_AudioStreamFlush(self.converter);
            }
        }
        auto* out = reinterpret_cast<std::int16_t*>(stream);
        const int got = std::max(SDL_AudioStreamGet(self.converter, stream, length), 0);
        const std::size_t count = static_cast<std::size_t>(got) / sizeof(std::int16_t);
        const float gain = self.volume;
        if (gain != 1.0f) {
            for (std::size_t i = 0; i < count; ++i) {
                const float scaled = static_cast<float>(out[i]) * gain;
                out[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
            }
        }
        std::fill(out + count, out + static_cast<std::size_t>(length) / sizeof(std::int16_t), std::int16_t{0});
    }

    /// Input samples not yet played: those still queued and those the converter holds, counted
    /// back at the input's rate and channels.
    std::size_t waiting() const {
        const auto converted = static_cast<std::uint64_t>(std::max(SDL_AudioStreamAvailable(converter), 0));
        const std::uint64_t device_frame_bytes =
            sizeof(std::int16_t) * static_cast<std::uint64_t>(device_format.channels);
        const auto device_rate = static_cast<std::uint64_t>(device_format.rate);
        const std::uint64_t input_frames =
            (converted / device_frame_bytes * static_cast<std::uint64_t>(format.rate) + device_rate - 1) / device_rate;
        return fifo.size() - read + static_cast<std::size_t>(input_frames) * static_cast<std::size_t>(format.channels);
    }

    /// Converts from `input` from now on; on failure the old converter and format stay.
    void convert_from(AudioFormat input) {
        SDL_AudioStream* next =
            SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(input.channels), input.rate, AUDIO_S16SYS,
                               static_cast<Uint8>(device_format.channels), device_format.rate);
        if (!next) sdl_fail("SDL_NewAudioStream", fmt::format("S16 {} Hz {} ch", input.rate, input.channels));
        SDL_LockAudioDevice(device_id);
        SDL_AudioStream* old = std::exchange(converter, next);
        format = input;
        SDL_UnlockAudioDevice(device_id);
        if (old) SDL_FreeAudioStream(old);
    }

    /// Opens the device in the first input format; SDL converts from it to what the device takes.
    void open(AudioFormat first_format) {
        SDL_AudioSpec wanted{};
        wanted.freq = first_format.rate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = static_cast<Uint8>(first_format.channels);
        wanted.samples = device_frames;
        wanted.callback = &Impl::pull;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        device_id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (!device_id)
            sdl_fail("SDL_OpenAudioDevice",
                     fmt::format("default playback, S16 {} Hz {} ch, driver {}", first_format.rate,
                                 first_format.channels, text_or(SDL_GetCurrentAudioDriver(), "(none)")));
        device_format = AudioFormat{obtained.freq, obtained.channels};
        convert_from(first_format);
        char* name = nullptr;
        SDL_AudioSpec device_spec{};
        if (SDL_GetDefaultAudioInfo(&name, &device_spec, 0) == 0) {
            device = text_or(name, "?");
            SDL_free(name);
        } else {
            device = "?";
        }
        SDL_PauseAudioDevice(device_id, 0);
        VLM_LOG("platform", info,
                "audio driver '{}', device '{}' ({} Hz, {} ch, {} frames buffer); input S16 {} Hz {} ch",
                text_or(SDL_GetCurrentAudioDriver(), "?"), device, obtained.freq, obtained.channels, obtained.samples,
                format.rate, format.channels);
    }

    void put(std::span<const std::int16_t> samples) {
        if (samples.empty()) return;
        const std::uint64_t bytes = std::uint64_t{samples.size()} * sizeof(std::int16_t);
        if (bytes > max_queue_bytes) {
            VLM_LOG("platform", error, "audio buffer too large: {} samples", samples.size());
            throw PlatformError("audio buffer too large", "SDL_PutAudioStreamData", {});
        }
        SDL_LockAudioDevice(device_id);
        try {
            if (read > 0) {
                fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(read));
                read = 0;
            }
            fifo.insert(fifo.end(), samples.begin(), samples.end());
        } catch (...) {
            SDL_UnlockAudioDevice(device_id);
            throw;
        }
        SDL_UnlockAudioDevice(device_id);
    }
};

AudioOutput::AudioOutput(AudioFormat format) : impl_(std::make_unique<Impl>()) {
    VLM_LOG_SCOPE("AudioOutput::AudioOutput", "rate={} channels={}", format.rate, format.channels);
    check_format(format);
    load_sdl_library();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        sdl_fail("SDL_InitSubSystem",
                 fmt::format("AUDIO, SDL_AUDIODRIVER={}", detail::environment_or_unset("SDL_AUDIODRIVER")));
    impl_->audio_started = true;
    impl_->open(format);
}

AudioOutput::~AudioOutput() = default;
AudioOutput::AudioOutput(AudioOutput&&) noexcept = default;
AudioOutput& AudioOutput::operator=(AudioOutput&&) noexcept = default;

void AudioOutput::play(std::span<const std::int16_t> samples, AudioFormat format) {
    VLM_LOG_SCOPE("AudioOutput::play", "samples={} rate={} channels={}", samples.size(), format.rate, format.channels);
    check_format(format);
    stop();
    if (format != impl_->format) impl_->convert_from(format);
    impl_->put(samples);
    VLM_LOG("platform", debug, "playing {} samples ({:.2f} s)", samples.size(),
            static_cast<double>(samples.size()) / format.channels / format.rate);
}

void AudioOutput::queue(std::span<const std::int16_t> samples) {
    impl_->put(samples);
}

std::size_t AudioOutput::queued_samples() const {
    SDL_LockAudioDevice(impl_->device_id);
    const std::size_t count = impl_->waiting();
    SDL_UnlockAudioDevice(impl_->device_id);
    return count;
}

void AudioOutput::set_volume(float gain) {
    // A gain that is not a number would turn every sample into noise; it is silence instead.
    const float clamped = std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, max_gain);
    SDL_LockAudioDevice(impl_->device_id);
    impl_->volume = clamped;
    SDL_UnlockAudioDevice(impl_->device_id);
}

float AudioOutput::volume() const {
    return impl_->volume;
}

void AudioOutput::stop() {
    SDL_LockAudioDevice(impl_->device_id);
    impl_->fifo.clear();
    impl_->read = 0;
    SDL_AudioStreamClear(impl_->converter);
    SDL_UnlockAudioDevice(impl_->device_id);
}

} // namespace vlm::platform
