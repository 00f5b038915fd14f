#include <vlm/platform/audio.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include <vlm/platform/platform.hpp>
#include <vlm/platform/sdl_library.hpp>

#include "sdl_support.hpp"

namespace vlm::platform {

namespace {

using detail::sdl_fail;
using detail::text_or;

constexpr std::int32_t min_rate = 1000;
constexpr std::int32_t max_rate = 384000;
constexpr std::int32_t max_channels = 8;
constexpr float max_gain = 4.0f;
/// The most bytes one call may queue.
constexpr std::uint64_t max_queue_bytes = std::numeric_limits<std::int32_t>::max();
/// Sample frames per device buffer: about 23 ms at 22050 Hz, so a volume change is heard soon.
constexpr Uint16 device_frames = 512;

void check_format(AudioFormat format) {
    if (format.rate < min_rate || format.rate > max_rate || format.channels < 1 || format.channels > max_channels)
        detail::refuse("AudioOutput",
                       fmt::format("unsupported audio format: {} Hz, {} channels", format.rate, format.channels));
}

} // namespace

/// The samples waiting for the device live in `fifo` from `read` on. The main thread appends under
/// SDL_LockAudioDevice (which may allocate); the callback only copies out and moves `read`.
struct AudioOutput::Impl {
    SDL_AudioDeviceID device_id = 0;
    AudioFormat format;
    float volume = 1.0f;
    std::string device;
    bool audio_started = false;
    std::vector<std::int16_t> fifo;
    std::size_t read = 0;

    ~Impl() {
        if (device_id) SDL_CloseAudioDevice(device_id);
        if (audio_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    static void SDLCALL pull(void* userdata, Uint8* stream, int length) {
        auto& self = *static_cast<Impl*>(userdata);
        auto* out = reinterpret_cast<std::int16_t*>(stream);
        const std::size_t wanted = static_cast<std::size_t>(length) / sizeof(std::int16_t);
        const std::size_t available = self.fifo.size() - self.read;
        const std::size_t count = std::min(wanted, available);
        const std::int16_t* in = self.fifo.data() + self.read;
        const float gain = self.volume;
        if (gain == 1.0f) {
            std::copy(in, in + count, out);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const float scaled = static_cast<float>(in[i]) * gain;
                out[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
            }
        }
        std::fill(out + count, out + wanted, std::int16_t{0});
        self.read += count;
        if (self.read == self.fifo.size()) {
            self.fifo.clear(); // keeps its storage: nothing is freed or allocated here
            self.read = 0;
        }
    }

    /// Opens the device for exactly this input format; SDL converts to what the device takes.
    void open(AudioFormat wanted_format) {
        SDL_AudioSpec wanted{};
        wanted.freq = wanted_format.rate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = static_cast<Uint8>(wanted_format.channels);
        wanted.samples = device_frames;
        wanted.callback = &Impl::pull;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        device_id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (!device_id)
            sdl_fail("SDL_OpenAudioDevice",
                     fmt::format("default playback, S16 {} Hz {} ch, driver {}", wanted_format.rate,
                                 wanted_format.channels, text_or(SDL_GetCurrentAudioDriver(), "(none)")));
        format = wanted_format;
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
    if (format != impl_->format) {
        // SDL2 fixes a device's input format when it opens; a new format is a new device.
        SDL_CloseAudioDevice(impl_->device_id);
        impl_->device_id = 0;
        try {
            impl_->open(format);
        } catch (const PlatformError&) {
            // Keep a device for the old format, so the output stays usable.
            impl_->open(AudioFormat{impl_->format});
            throw;
        }
    }
    impl_->put(samples);
    VLM_LOG("platform", debug, "playing {} samples ({:.2f} s)", samples.size(),
            static_cast<double>(samples.size()) / format.channels / format.rate);
}

void AudioOutput::queue(std::span<const std::int16_t> samples) {
    impl_->put(samples);
}

std::size_t AudioOutput::queued_samples() const {
    SDL_LockAudioDevice(impl_->device_id);
    const std::size_t count = impl_->fifo.size() - impl_->read;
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
    SDL_UnlockAudioDevice(impl_->device_id);
}

} // namespace vlm::platform
