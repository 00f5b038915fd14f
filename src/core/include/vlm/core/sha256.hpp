#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vlm::core {

using Digest = std::array<std::uint8_t, 32>;

/// Incremental SHA-256 (FIPS 180-4). Fingerprints editions, imported files, program builds
/// and rule sets, so it is a hot path: whole blocks are compressed straight from the input,
/// with the CPU's SHA extensions when it has them.
class Sha256 {
public:
    Sha256() noexcept;

    void update(std::span<const std::uint8_t> bytes) noexcept;
    void update(std::string_view bytes) noexcept;

    /// The digest of everything given since the start or the last finish; resets the object.
    Digest finish() noexcept;

    /// Whether the x86 SHA extensions are used on this machine.
    static bool uses_cpu_extensions() noexcept;

private:
    void reset() noexcept;
    void compress(const std::uint8_t* blocks, std::size_t count) noexcept;

    std::uint32_t hash_[8];
    std::uint8_t block_[64];
    std::uint64_t buffered_ = 0;
    std::uint64_t total_ = 0;
};

/// 64 lower-case hex digits, first byte first.
std::string to_hex(const Digest& digest);
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

namespace detail {
/// The two compression paths, exposed so tests can check each against the same vectors.
void sha256_compress_portable(std::uint32_t hash[8], const std::uint8_t* blocks, std::size_t count) noexcept;
bool sha256_cpu_has_extensions() noexcept;
void sha256_compress_shani(std::uint32_t hash[8], const std::uint8_t* blocks, std::size_t count) noexcept;
} // namespace detail

} // namespace vlm::core
