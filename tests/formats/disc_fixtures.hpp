#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/disc_image.hpp>

#include "test_support.hpp"

namespace vlm::test::disc {

/// The text of the FormatError that `f` throws, or "no error".
std::string error_of(const std::function<void()>& f);

/// Bytes in memory as a byte source, for images that no file needs to hold.
class MemorySource final : public formats::ByteSource {
public:
    MemorySource(std::string name, std::string bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::string& name() const override { return name_; }
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::string name_;
    std::string bytes_;
};

std::shared_ptr<const formats::ByteSource> memory(std::string name, std::string bytes);
/// A source of `size` zero bytes that holds none of them, for large images whose contents do not matter.
std::shared_ptr<const formats::ByteSource> zeros(std::string name, std::uint64_t size);

/// An ISO image written by xorriso from the folder `tree`; extra mkisofs arguments may follow.
std::filesystem::path make_iso(const TempDir& dir, const std::filesystem::path& tree, const std::string& file,
                               const std::vector<std::string>& extra = {});

/// One raw sector: sync pattern, BCD address of `lba` (+150), the mode byte, the user data.
/// Mode 2 sectors get the Form 1 subheader with `submode`. A stride of 2448 adds 96 zero bytes.
std::string raw_sector(std::uint32_t lba, int mode, const std::string& user, std::uint32_t stride = 2352,
                       std::uint8_t submode = 0x08);
/// Every 2048-byte sector of `cooked` as a raw sector, addresses from `first_lba`.
std::string raw_track(const std::string& cooked, std::uint32_t first_lba, int mode = 1, std::uint32_t stride = 2352);

/// Two seconds (150 sectors) of stereo 16-bit 44.1 kHz sine tone made by sox.
std::string sox_audio(const TempDir& dir, double seconds, int frequency);

/// The track starts that cd-info reads from a CUE sheet, followed by the lead-out.
std::vector<std::uint32_t> cd_info_starts(const std::filesystem::path& cue);

/// "mm:ss:ff" of a sector count.
std::string msf(std::uint32_t sectors);

struct MdsTrack {
    std::uint8_t mode = 0xAA;
    std::uint8_t point = 1;
    std::uint16_t sector_size = 2352;
    std::uint32_t start = 0;
    std::uint64_t offset = 0;
    std::uint32_t pregap = 0;
    std::uint32_t length = 0;
};
/// A Media Descriptor descriptor with one session and these track blocks.
std::string mds_descriptor(const std::vector<MdsTrack>& tracks);

} // namespace vlm::test::disc
