/*
 * Checks the SHA-256 code against fixed digests and against the sha256sum tool. Messages go
 * through the one-call function, through a Sha256 object fed in pieces, and through the
 * compression functions called directly by way of hash_with. Because hash_with pads on its own, a
 * fault in a compression function shows apart from one in the class's buffering or padding. The
 * path for the processor's extensions runs only where the processor has them. A last short test
 * pins the version text.
 */
#include <string>

#include <gtest/gtest.h>

#include <vlm/core/sha256.hpp>
#include <vlm/core/version.hpp>

#include "test_support.hpp"

namespace {

using vlm::core::Sha256;

// Hashes a message with one given compression function, which takes the eight state words, the
// data and the number of 64-byte blocks. The Sha256 class takes no part.
std::string hash_with(void (*compress)(std::uint32_t*, const std::uint8_t*, std::size_t) noexcept,
                      const std::string& message) {
    // Whole-message padding done here independently of Sha256::finish.
    std::string padded = message;
    padded += '\x80';
    // Stops with 8 bytes left in the block for the length. 55 bytes and the 0x80 make 56, so one
    // block is enough; 56 bytes and the 0x80 make 57, so zeros run on to 120 and the message takes
    // two blocks.
    while (padded.size() % 64 != 56)
        padded += '\0';
    // The length counts the message's bits without the padding and is written highest byte first:
    // "abc" gives 24, seven zero bytes and then 0x18.
    const std::uint64_t bits = message.size() * 8ull;
    for (int i = 7; i >= 0; --i)
        padded += static_cast<char>(bits >> (8 * i));
    // The starting state that SHA-256 defines; compress changes it in place, so it is made anew
    // for each call.
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    compress(h, reinterpret_cast<const std::uint8_t*>(padded.data()), padded.size() / 64);
    vlm::core::Digest d;
    // Each word gives its highest byte first: byte 5 of the digest is h[1] shifted right by 16.
    for (int i = 0; i < 32; ++i)
        d[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return vlm::core::to_hex(d);
}

TEST(Sha256, StandardVectors) {
    struct Case {
        std::string message, digest;
    };
    // The lengths 55, 56, 63, 64 and 65 lie on both sides of where the length field, and then the
    // message itself, no longer fits in one block.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        // Several blocks, and lengths around the second block's padding boundary.
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(127, 'a'), "c57e9278af78fa3cab38667bef4ce29d783787a2f731d4e12200270f0c32320a"},
        {std::string(128, 'a'), "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
        {std::string(129, 'a'), "c12cb024a2e5551cca0e08fce8f1c5e314555cc3fef6329ee994a3db752166ae"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // The trace shows the size, since a message can be a million characters long.
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(vlm::core::sha256_hex(c.message), c.digest);
        EXPECT_EQ(hash_with(vlm::core::detail::sha256_compress_portable, c.message), c.digest);
        // Without this check the extension's instructions would end the test program on a
        // processor that lacks them.
        if (vlm::core::detail::sha256_cpu_has_extensions()) {
            EXPECT_EQ(hash_with(vlm::core::detail::sha256_compress_shani, c.message), c.digest);
        }
    }
}

TEST(Sha256, PiecesGiveTheSameDigestOnBothPaths) {
    // One byte more than 1 MiB, so the data does not end on a block's edge.
    const std::string data = vlm::test::random_bytes((1u << 20) + 1, 42);
    const std::string whole = vlm::core::sha256_hex(data);
    EXPECT_EQ(hash_with(vlm::core::detail::sha256_compress_portable, data), whole);
    if (vlm::core::detail::sha256_cpu_has_extensions()) {
        EXPECT_EQ(hash_with(vlm::core::detail::sha256_compress_shani, data), whole);
    }

    Sha256 sha;
    // The sizes fill the buffer in different ways: 0 adds nothing, 1 and 63 together make exactly
    // one block, 64 is a whole block, and 65 leaves one byte over.
    const std::size_t pieces[] = {0, 1, 63, 64, 65, 7, 1000, 128, 3};
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        // The list is used round and round, and the last piece is cut to what is left. A piece of
        // 0 does not stall the loop, because i still moves on.
        const std::size_t n = std::min(pieces[i % std::size(pieces)], data.size() - at);
        sha.update(std::string_view(data).substr(at, n));
        at += n;
    }
    EXPECT_EQ(vlm::core::to_hex(sha.finish()), whole);

    // An empty span with no data behind it, between buffered bytes, adds nothing.
    sha.update(std::string_view(data).substr(0, 5));
    sha.update(std::span<const std::uint8_t>{});
    sha.update(std::string_view(data).substr(5, 95));
    EXPECT_EQ(vlm::core::to_hex(sha.finish()), vlm::core::sha256_hex(std::string_view(data).substr(0, 100)));
    // finish resets: the next digest is of the empty message.
    EXPECT_EQ(vlm::core::to_hex(sha.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256, MatchesSha256sumOnFiles) {
    vlm::test::TempDir dir;
    for (std::size_t size : {0u, 56u, 4096u, 300'001u}) {
        SCOPED_TRACE(size);
        const auto path = dir / ("f" + std::to_string(size));
        // The size is also the seed, so each run hashes the same bytes.
        const std::string data = vlm::test::random_bytes(size, static_cast<std::uint32_t>(size));
        vlm::test::write_file(path, data);
        const std::string out = vlm::test::run_tool_ok({"sha256sum", path.string()});
        // The tool prints 64 hex digits and then the file's name; only the digits are compared.
        EXPECT_EQ(out.substr(0, 64), vlm::core::sha256_hex(data));
    }
}

TEST(Version, Text) {
    EXPECT_EQ(vlm::core::version_text(), "Velmora 1.0.0");
}

} // namespace
