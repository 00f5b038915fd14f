#pragma once
#include <cstdint>

#include <zlib.h>

namespace vlm::content {

/// How a deflate stream is wrapped: in zlib's header and Adler-32 (PNG image data), or not at
/// all (zip entries).
enum class DeflateFraming : std::uint8_t { zlib = 0, raw = 1 };

/// This thread's zlib inflater for streams of that framing, reset for a new stream; null when zlib
/// cannot set one up. Setting one up allocates its state and window, which costs more than
/// inflating a small picture or zip entry, so each thread keeps one per framing.
z_stream* fresh_inflater(DeflateFraming framing);

} // namespace vlm::content
