/*
 * Converts CD audio, 16-bit stereo PCM, to and from FLAC through libFLAC's stream callbacks. The
 * encoder widens samples in chunks and sends its output to a caller-supplied function that writes
 * at given positions; the decoder pulls bytes from one function and pushes PCM blocks to another.
 * Callbacks share a state object passed as the client pointer. Exceptions thrown by the caller's
 * functions are parked there and rethrown once libFLAC has returned. The whole-buffer functions
 * are thin layers over these streaming ones.
 */
#include <vlm/content/content_error.hpp>
#include <vlm/content/flac.hpp>
#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace vlm::content {

namespace {

constexpr std::size_t encode_chunk_frames = 4096;

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

} // namespace

// Lives on the heap because libFLAC keeps its address as the client pointer from init on, so it
// must not move while the encoder exists.
struct FlacEncoder::State {
    WriteAt write_at;
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder;
    // The position is where the next write goes and can move backwards; the size is the furthest
    // end reached. After 1000 bytes, a seek to 8 and a write of 34 leave the position at 42 and
    // the size at 1000.
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    std::uint64_t frames_fed = 0;
    bool finished = false;
    // An exception from the output cannot cross libFLAC's C frames; it waits here instead.
    std::exception_ptr output_error;
    // Holds one chunk of interleaved samples, 4096 frames * 2 channels = 8192 values, and is
    // reused for each chunk.
    std::vector<FLAC__int32> widened = std::vector<FLAC__int32>(encode_chunk_frames * 2);

    std::string state_name() const {
        return FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder.get())];
    }
    // Called before a libFLAC failure is reported, so the caller sees the original exception from
    // its output and not a general encoder error. The stored pointer is cleared as it is thrown.
    void rethrow_output_error() {
        if (output_error) std::rethrow_exception(std::exchange(output_error, nullptr));
    }
};

namespace {

FLAC__StreamEncoderWriteStatus encoder_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                             uint32_t, uint32_t, void* client) {
    auto& state = *static_cast<FlacEncoder::State*>(client);
    try {
        state.write_at(state.position, std::span<const std::uint8_t>(buffer, bytes));
    } catch (...) {
        state.output_error = std::current_exception();
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    // Advanced after the write succeeded, so a failed write does not count towards the size.
    state.position += bytes;
    state.size = std::max(state.size, state.position);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus encoder_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    auto& state = *static_cast<FlacEncoder::State*>(client);
    // Seeking to the end is allowed, beyond it is not, so the output cannot get a gap. libFLAC
    // seeks back when finishing to complete the stream header, which is why the output function
    // has to accept positions it has already written.
    if (offset > state.size) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    state.position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus encoder_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<FlacEncoder::State*>(client)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

void check_pcm_size(std::size_t size) {
    if (size % cd_audio_frame_bytes != 0)
        throw ContentError(fmt::format("FLAC encode: PCM size {} is not a multiple of 4 (16-bit stereo frames)", size));
}

} // namespace

FlacEncoder::FlacEncoder(WriteAt write_at, unsigned level, std::uint64_t frames_estimate)
    : state_(std::make_unique<State>()) {
    state_->write_at = std::move(write_at);
    state_->encoder.reset(FLAC__stream_encoder_new());
    FLAC__StreamEncoder* encoder = state_->encoder.get();
    if (!encoder) throw ContentError("FLAC encode: cannot create encoder (out of memory)");
    const bool set = FLAC__stream_encoder_set_channels(encoder, 2) &&
                     FLAC__stream_encoder_set_bits_per_sample(encoder, 16) &&
                     FLAC__stream_encoder_set_sample_rate(encoder, cd_audio_rate) &&
                     FLAC__stream_encoder_set_compression_level(encoder, std::min(level, 8u)) &&
                     FLAC__stream_encoder_set_total_samples_estimate(encoder, frames_estimate);
    // Init already writes the stream's first bytes through encoder_write. The output function must
    // therefore be in place by now, and its exception may be pending when init fails.
    if (!set || FLAC__stream_encoder_init_stream(encoder, encoder_write, encoder_seek, encoder_tell, nullptr,
                                                 state_.get()) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        state_->rethrow_output_error();
        throw ContentError("FLAC encode: init failed: " + state_->state_name());
    }
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
FlacEncoder::~FlacEncoder() = default;

// Can be called repeatedly, but each span must hold whole frames, since no odd bytes are carried
// over to the next call. An empty span does nothing.
void FlacEncoder::add(std::span<const std::uint8_t> pcm) {
    check_pcm_size(pcm.size());
    State& state = *state_;
    if (state.finished) throw ContentError("FLAC encode: stream already finished");
    const std::size_t frames = pcm.size() / cd_audio_frame_bytes;
    for (std::size_t first = 0; first < frames; first += encode_chunk_frames) {
        // The cap keeps the sample loop inside the widened buffer. 10000 frames go out as 4096,
        // 4096 and 1808.
        const std::size_t count = std::min(encode_chunk_frames, frames - first);
        const std::size_t at = first * cd_audio_frame_bytes;
        // libFLAC takes samples as 32-bit integers, so the sign has to be extended: the bytes FF
        // FF must become -1, not 65535, which lies outside the 16-bit range.
        for (std::size_t i = 0; i < count * 2; ++i)
            state.widened[i] = static_cast<std::int16_t>(core::le16(pcm, at + i * 2));
        if (!FLAC__stream_encoder_process_interleaved(state.encoder.get(), state.widened.data(),
                                                      static_cast<uint32_t>(count))) {
            state.rethrow_output_error();
            throw ContentError(
                fmt::format("FLAC encode failed at frame {}: {}", state.frames_fed + first, state.state_name()));
        }
    }
    // Updated after the whole span, which is why the error message above adds the offset within
    // the span.
    state.frames_fed += frames;
}

// Writes out what libFLAC still buffers and completes the header, so the output is not a full
// stream before this returns. A second call does nothing.
void FlacEncoder::finish() {
    State& state = *state_;
    if (state.finished) return;
    // Set before the attempt, so a failed finish is not repeated and later calls to add are
    // refused.
    state.finished = true;
    if (!FLAC__stream_encoder_finish(state.encoder.get())) {
        state.rethrow_output_error();
        throw ContentError("FLAC encode: finish failed: " + state.state_name());
    }
}

// Final only after finish; until then libFLAC may still hold samples it has not written.
std::uint64_t FlacEncoder::size() const {
    return state_->size;
}

std::vector<std::uint8_t> encode_flac(std::span<const std::uint8_t> pcm, unsigned level) {
    VLM_LOG_SCOPE("EncodeFlac", "pcm_bytes={} level={}", pcm.size(), level);
    check_pcm_size(pcm.size());
    std::vector<std::uint8_t> out;
    FlacEncoder encoder(
        [&out](std::uint64_t position, std::span<const std::uint8_t> bytes) {
            // Grows the buffer only when a write passes its end. The header rewrite at finish
            // lands inside it and must not change its length.
            if (out.size() < position + bytes.size()) out.resize(position + bytes.size());
            if (!bytes.empty()) std::memcpy(out.data() + position, bytes.data(), bytes.size());
        },
        level, pcm.size() / cd_audio_frame_bytes);
    // A guess at the compressed size that saves reallocations; the result does not depend on it.
    out.reserve(pcm.size() / 2);
    encoder.add(pcm);
    encoder.finish();
    VLM_LOG("content", debug, "FLAC: {} PCM bytes -> {} bytes", pcm.size(), out.size());
    return out;
}

namespace {

// Holds pointers to the caller's functions, so it must not outlive the decode call that fills it.
struct DecodeState {
    const std::function<std::size_t(std::span<std::uint8_t>)>* read = nullptr;
    const std::function<void(std::span<const std::uint8_t>)>* pcm = nullptr;
    std::uint64_t max_frames = 0;
    std::uint64_t frames = 0;
    std::string error;
    std::exception_ptr client_error; // from `read` or `pcm`, held until libFLAC has returned
    std::vector<std::uint8_t> block;
};

// On entry the byte count is the buffer's capacity, on return the number delivered. Zero means the
// end of the stream, so a reader must wait for data and not return zero while more is to come.
FLAC__StreamDecoderReadStatus decoder_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                           void* client) {
    auto& state = *static_cast<DecodeState*>(client);
    try {
        *bytes = (*state.read)(std::span<std::uint8_t>(buffer, *bytes));
    } catch (...) {
        state.client_error = std::current_exception();
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus decoder_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const buffer[], void* client) {
    auto& state = *static_cast<DecodeState*>(client);
    const auto& header = frame->header;
    // Checked for each frame, since a FLAC frame carries its own format and the PCM layout below
    // fits just this one.
    if (header.channels != 2 || header.bits_per_sample != 16 || header.sample_rate != cd_audio_rate) {
        state.error = fmt::format("stream is {} channels, {} bits, {} Hz; expected CD audio (2, 16, 44100)",
                                  header.channels, header.bits_per_sample, header.sample_rate);
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const std::uint64_t n = header.blocksize;
    // Compares with what remains, which cannot underflow because the frame count stays within the
    // limit, and avoids overflow in a sum. With a limit of 1000 and 900 decoded, a block of 101 is
    // refused.
    if (n > state.max_frames - state.frames) {
        state.error = fmt::format("stream is longer than the limit of {} sample frames", state.max_frames);
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    state.block.resize(n * cd_audio_frame_bytes);
    std::uint8_t* out = state.block.data();
    for (std::uint64_t i = 0; i < n; ++i) {
        // Keeps the low 16 bits of each sample, so -2 becomes 0xFFFE and is stored as FE FF, low
        // byte first, left before right.
        const auto left = static_cast<std::uint16_t>(buffer[0][i]);
        const auto right = static_cast<std::uint16_t>(buffer[1][i]);
        *out++ = static_cast<std::uint8_t>(left);
        *out++ = static_cast<std::uint8_t>(left >> 8);
        *out++ = static_cast<std::uint8_t>(right);
        *out++ = static_cast<std::uint8_t>(right >> 8);
    }
    state.frames += n;
    // The block is reused for the next frame, so the receiver must copy what it wants to keep
    // before it returns.
    try {
        (*state.pcm)(state.block);
    } catch (...) {
        state.client_error = std::current_exception();
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void decoder_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
    auto& state = *static_cast<DecodeState*>(client);
    // The first error is kept because later ones are often its consequences. libFLAC can
    // resynchronise after an error and go on, so the recorded text, not the return value alone,
    // marks the failure.
    if (state.error.empty())
        state.error = std::string("decoder error: ") + FLAC__StreamDecoderErrorStatusString[status];
}

} // namespace

// Needs no seeking, so the input can be purely sequential. PCM is delivered block by block before
// the checksum over the whole stream is known; a receiver should treat it as provisional until
// this returns without throwing.
void decode_flac_stream(const std::function<std::size_t(std::span<std::uint8_t>)>& read,
                        const std::function<void(std::span<const std::uint8_t>)>& pcm, std::uint64_t max_frames) {
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder) throw ContentError("FLAC decode: cannot create decoder (out of memory)");
    // Must be set before init; libFLAC refuses the setting on an initialised decoder.
    FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
    DecodeState state;
    state.read = &read;
    state.pcm = &pcm;
    state.max_frames = max_frames;
    if (FLAC__stream_decoder_init_stream(decoder.get(), decoder_read, nullptr, nullptr, nullptr, nullptr, decoder_write,
                                         nullptr, decoder_error, &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        throw ContentError("FLAC decode: init failed");
    const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    // Taken before finish, which resets the decoder and with it the state.
    const std::string state_name = FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(decoder.get())];
    const bool finished = FLAC__stream_decoder_finish(decoder.get());
    // Comes first because an exception from the caller's functions is the cause of the abort that
    // libFLAC reports.
    if (state.client_error) std::rethrow_exception(state.client_error);
    if (processed && state.error.empty() && finished) return;
    std::string message = "FLAC decode failed: ";
    if (!state.error.empty()) message += state.error + "; ";
    message += "state " + state_name;
    if (!finished) message += ", MD5 mismatch";
    throw ContentError(message);
}

void decode_flac_memory(std::span<const std::uint8_t> flac,
                        const std::function<void(std::span<const std::uint8_t>)>& pcm, std::uint64_t max_frames) {
    std::size_t position = 0;
    decode_flac_stream(
        [&](std::span<std::uint8_t> buffer) {
            // At the end of the data this is zero, which decoder_read passes on as the end of the
            // stream.
            const std::size_t count = std::min(buffer.size(), flac.size() - position);
            if (count != 0) std::memcpy(buffer.data(), flac.data() + position, count);
            position += count;
            return count;
        },
        pcm, max_frames);
}

// The frame limit also bounds the memory used by the samples, at 4 bytes per frame.
std::vector<std::uint8_t> decode_flac(std::span<const std::uint8_t> flac, std::uint64_t max_frames) {
    VLM_LOG_SCOPE("DecodeFlac", "flac_bytes={} max_frames={}", flac.size(), max_frames);
    std::vector<std::uint8_t> out;
    decode_flac_memory(
        flac, [&](std::span<const std::uint8_t> block) { out.insert(out.end(), block.begin(), block.end()); },
        max_frames);
    return out;
}

} // namespace vlm::content
