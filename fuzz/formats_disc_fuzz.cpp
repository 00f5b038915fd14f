// Disc images come from the player's own rips, in whatever tool wrote them. The input is tried as
// a plain image (as it stands, or as the sectors from the volume descriptor on when it is too
// short to hold the sixteen system sectors), and as a CUE sheet, a CloneCD control file and a
// Media Descriptor file over a blank data file whose size suits every sector stride. Every image
// that opens has its tracks read and its ISO 9660 tree walked, every file read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/disc_image.hpp>
#include <vlm/formats/iso9660.hpp>
#include <vlm/formats/open_disc_image.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::formats;
using vlm::fuzz::check;
using vlm::fuzz::MemorySource;
using vlm::fuzz::refused_or_read;

/// Zero bytes without memory behind them: a data file of any size for the descriptors.
class ZeroSource final : public ByteSource {
public:
    explicit ZeroSource(std::uint64_t size) : size_(size) {}
    std::uint64_t size() const override { return size_; }
    const std::string& name() const override { return name_; }
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        check_range(offset, out.size());
        std::fill(out.begin(), out.end(), 0);
    }

private:
    std::uint64_t size_;
    std::string name_ = "blank.bin";
};

// A whole number of sectors for the strides 2048, 2352 and 2448.
constexpr std::uint64_t blank_size = 2048ull * 147 * 51;

constexpr std::size_t system_area = 16 * DiscImage::sector_size;
// Reading files of a large image measures the copies, not the reader.
constexpr std::uint64_t read_budget = 4 << 20;

void use_iso(const Iso9660& iso) {
    std::uint64_t budget = read_budget;
    iso.walk_tree("/", [&](const std::string& path, const IsoEntry& entry) {
        check(!path.empty());
        if (entry.is_directory) {
            (void)iso.read_directory(entry);
            return;
        }
        if (entry.size > budget) return;
        budget -= entry.size;
        refused_or_read([&] {
            const auto bytes = iso.read(entry);
            check(bytes.size() == entry.size);
            if (!bytes.empty()) {
                std::uint8_t last = 0;
                iso.read(entry, entry.size - 1, std::span(&last, 1));
                check(last == bytes.back());
            }
        });
        refused_or_read([&] { (void)iso.lookup(path); });
    });
}

void use_disc(const DiscImage& disc) {
    check(!disc.tracks().empty());
    for (const Track& track : disc.tracks()) {
        check(disc.find_track(track.number) == &track);
        refused_or_read([&] {
            if (track.mode == TrackMode::audio)
                (void)disc.read_audio(track.number, 0, std::min<std::uint32_t>(track.length, 4));
            else
                (void)disc.read_sector(track.start);
        });
    }
    refused_or_read([&] { (void)disc.read_sector(disc.sector_count()); });
    refused_or_read([&] { use_iso(Iso9660(disc)); });
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto source = std::make_shared<MemorySource>(bytes, "fuzz.bin");

    // A short input is read as the sectors from 16 on, so that small inputs reach the file system.
    std::vector<std::uint8_t> padded;
    if (size < system_area + DiscImage::sector_size) {
        padded.assign(system_area, 0);
        padded.insert(padded.end(), bytes.begin(), bytes.end());
    }
    const auto image = padded.empty() ? source : std::make_shared<MemorySource>(padded, "fuzz.iso");
    refused_or_read([&] { use_disc(open_iso_image(image)); });

    const auto blank = std::make_shared<ZeroSource>(blank_size);
    // A sheet may name only files inside its own folder, however its FILE lines are spelt.
    const FileOpener opener = [&](const std::filesystem::path& path) -> std::shared_ptr<const ByteSource> {
        const std::filesystem::path normal = path.lexically_normal();
        auto piece = normal.begin();
        check(piece != normal.end() && *piece == "sheets");
        check(++piece != normal.end() && *piece != ".." && !piece->empty());
        return blank;
    };
    refused_or_read([&] { use_disc(parse_cue(text, "sheets/fuzz.cue", opener)); });
    refused_or_read([&] { use_disc(parse_ccd(text, "fuzz.ccd", blank)); });
    refused_or_read([&] { use_disc(parse_mds(*source, blank)); });
    return 0;
}
