/*
 * Tests the index that recognises files of the original game by their content. Each test lists
 * made-up files in one or two editions, builds the index and looks contents up by size and digest.
 * A hit names the edition and path the content was listed under. Contents that say nothing about
 * their origin, such as empty files, stay out of the index.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <test_support.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/mods/original_files.hpp>

namespace {

using vlm::mods::OriginalFiles;

// Takes size and digest from the actual bytes, so a lookup computed from the same bytes must
// match.
vlm::content::ManifestFile listed(const std::string& path, const std::string& bytes) {
    vlm::content::ManifestFile file;
    file.path = path;
    file.size = bytes.size();
    file.sha256 = vlm::core::sha256_hex(bytes);
    return file;
}

vlm::content::Edition edition(const std::string& id, std::vector<vlm::content::ManifestFile> files) {
    vlm::content::Edition out;
    out.id = id;
    out.files = std::move(files);
    return out;
}

TEST(OriginalFiles, IndexesNonEmptyFilesOnce) {
    const std::string ten = vlm::test::random_bytes(10), big = vlm::test::random_bytes(100'000, 2);
    const OriginalFiles index(
        {edition("en", {listed("EMPTY.DAT", ""), listed("TEN.DAT", ten), listed("BIG.DAT", big)})});
    // Three files are listed but two counted, because the empty one is left out; looking it up
    // finds nothing either.
    EXPECT_EQ(index.size(), 2U);
    const auto* hit = index.find(ten.size(), vlm::core::sha256_hex(ten));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->edition, "en");
    EXPECT_EQ(hit->path, "TEN.DAT");
    EXPECT_EQ(index.find(0, vlm::core::sha256_hex(std::string())), nullptr);
}

TEST(OriginalFiles, ZerosUpTo64KiBAreNotOriginalContent) {
    struct Case {
        std::size_t size;
        bool indexed;
    };
    // The limit of 64 KiB is inclusive: 65,536 zero bytes are ignored, 65,537 are indexed.
    const Case cases[] = {{1, false}, {512, false}, {65'536, false}, {65'537, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string zeros(c.size, '\0');
        const OriginalFiles index({edition("en", {listed("ZERO.DAT", zeros)})});
        EXPECT_EQ(index.size(), c.indexed ? 1U : 0U);
        EXPECT_EQ(index.find(zeros.size(), vlm::core::sha256_hex(zeros)) != nullptr, c.indexed);
    }
}

TEST(OriginalFiles, FirstEditionListingAContentWins) {
    const std::string bytes = vlm::test::random_bytes(300);
    // One content under three listings gives one entry. The order of the editions decides which
    // listing it keeps: "de" also has an A.DAT, yet the hit names "en".
    const OriginalFiles index(
        {edition("en", {listed("A.DAT", bytes)}), edition("de", {listed("B.DAT", bytes), listed("A.DAT", bytes)})});
    EXPECT_EQ(index.size(), 1U);
    const auto* hit = index.find(bytes.size(), vlm::core::sha256_hex(bytes));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->edition, "en");
    EXPECT_EQ(hit->path, "A.DAT");
}

TEST(OriginalFiles, LookupNeedsTheSizeAndTheExactDigest) {
    const std::string bytes = vlm::test::random_bytes(300);
    const std::string digest = vlm::core::sha256_hex(bytes);
    const OriginalFiles index({edition("en", {listed("A.DAT", bytes)})});
    // Digests are compared as lower-case text, so the same value with A to F finds nothing, nor
    // does one cut to 63 digits.
    std::string upper = digest;
    for (char& c : upper)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    EXPECT_NE(index.find(300, digest), nullptr);
    EXPECT_EQ(index.find(301, digest), nullptr);
    EXPECT_EQ(index.find(300, upper), nullptr);
    EXPECT_EQ(index.find(300, digest.substr(0, 63)), nullptr);
}

} // namespace
