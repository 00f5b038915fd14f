/*
 * Hands out a zlib inflate stream that is ready for new input, keeping one per thread and framing
 * so that its memory is reused.
 */
#include <vlm/content/inflater.hpp>

namespace vlm::content {
namespace {

class Inflater {
public:
    explicit Inflater(int window_bits) : window_bits_(window_bits) {}
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }

    z_stream* fresh() {
        // A reset keeps the allocated state; if it fails, the stream is ended and set up anew, and
        // null means that this failed too.
        if (ready_ && inflateReset(&stream_) == Z_OK) return &stream_;
        if (ready_) inflateEnd(&stream_);
        ready_ = false;
        stream_ = z_stream{};
        if (inflateInit2(&stream_, window_bits_) != Z_OK) return nullptr;
        ready_ = true;
        return &stream_;
    }

private:
    int window_bits_;
    z_stream stream_{};
    bool ready_ = false;
};

} // namespace

// The next call with the same framing on this thread resets the same stream, so finish one use
// before starting another.
z_stream* fresh_inflater(DeflateFraming framing) {
    // A negative window size tells zlib that the stream has no header or check value.
    thread_local Inflater zlib_framed(MAX_WBITS);
    thread_local Inflater raw(-MAX_WBITS);
    return framing == DeflateFraming::raw ? raw.fresh() : zlib_framed.fresh();
}

} // namespace vlm::content
