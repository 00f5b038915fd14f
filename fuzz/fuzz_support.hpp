// What every fuzz program shares: the input as a ByteSource, quiet logging, and the rule that a
// reader may refuse an input only with its library's own exception.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::fuzz {

/// The fuzzer's input as a read-only source; the bytes must outlive it.
class MemorySource final : public formats::ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes, std::string name = "fuzz")
        : source_(bytes, std::move(name)) {}
    std::uint64_t size() const override { return source_.size(); }
    const std::string& name() const override { return source_.name(); }
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override { source_.read_at(offset, out); }

private:
    formats::SpanSource source_;
};

/// The input's bytes again and again, for readers of fixed-size files; zeros for an empty input.
class Repeat {
public:
    explicit Repeat(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t next() {
        if (bytes_.empty()) return 0;
        const std::uint8_t b = bytes_[at_];
        at_ = (at_ + 1) % bytes_.size();
        return b;
    }
    std::vector<std::uint8_t> take(std::size_t count) {
        std::vector<std::uint8_t> out(count);
        if (bytes_.empty()) return out;
        // One period byte by byte, then doubling copies: the files are large and inputs short.
        std::size_t filled = std::min(count, bytes_.size());
        for (std::size_t i = 0; i < filled; ++i)
            out[i] = next();
        while (filled < count) {
            const std::size_t run = std::min(filled, count - filled);
            std::memcpy(out.data() + filled, out.data(), run);
            filled += run;
        }
        at_ = (at_ + count - std::min(count, bytes_.size())) % bytes_.size();
        return out;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

/// The input read front to back; zeros once it has run out.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::uint16_t word() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | byte() << 8);
    }
    /// Mostly on the map, sometimes just off it.
    std::int32_t coordinate() { return static_cast<std::int32_t>(byte() % 132) - 2; }
};

/// Runs `f`; the library's exception `Error` is a proper refusal, anything else escapes to the
/// fuzzer as a finding.
template <typename Error = formats::FormatError, typename F>
void refused_or_read(F&& f) {
    try {
        f();
    } catch (const Error&) {
    }
}

/// A finding that is no crash: a reader broke one of its own promises.
[[noreturn]] inline void broken_promise() {
    __builtin_trap();
}

inline void check(bool promise) {
    if (!promise) broken_promise();
}

/// Logging costs time and floods the fuzzer's output; every program turns it off once. The crash
/// ring still takes warnings and errors, whose texts quote the input, but no debug lines.
inline void quiet_logging() {
    log::Config config;
    config.levels = "off";
    config.ring_level = log::Level::warn;
    config.use_environment = false;
    (void)log::init(config, nullptr);
}

} // namespace vlm::fuzz

#define VLM_FUZZ_QUIET_LOGGING                                                                                         \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                                               \
        vlm::fuzz::quiet_logging();                                                                                    \
        return 0;                                                                                                      \
    }
