/*
 * Builds the inputs for the disc tests: byte sources without a file behind them, ISO images and
 * tones made by external tools, raw sectors and tracks, and MDS descriptors. The raw helpers build
 * on each other: raw_track() cuts a plain image into 2048-byte pieces and raw_sector() wraps each
 * in sync bytes, address and mode. cd_info_starts() gives an independent reading of a CUE sheet,
 * and error_of() turns an expected FormatError into text to compare.
 */
#include "disc_fixtures.hpp"

#include <cstring>
#include <sstream>

namespace vlm::test::disc {

// Only FormatError is caught; any other exception passes through and fails the calling test.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const formats::FormatError& e) {
        return e.what();
    }
    return "no error";
}

void MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    check_range(offset, out.size());
    // The range is checked for empty reads too, but memcpy is skipped for them because an empty
    // span may hold a null pointer, which memcpy does not allow.
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
}

std::shared_ptr<const formats::ByteSource> memory(std::string name, std::string bytes) {
    return std::make_shared<MemorySource>(std::move(name), std::move(bytes));
}

namespace {
class ZeroSource final : public formats::ByteSource {
public:
    ZeroSource(std::string name, std::uint64_t size) : name_(std::move(name)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    const std::string& name() const override { return name_; }
    // The range check still applies, so a read past the claimed size fails as it would in a source
    // with real bytes.
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        check_range(offset, out.size());
        std::memset(out.data(), 0, out.size());
    }

private:
    std::string name_;
    std::uint64_t size_;
};
} // namespace

std::shared_ptr<const formats::ByteSource> zeros(std::string name, std::uint64_t size) {
    return std::make_shared<ZeroSource>(std::move(name), size);
}

std::filesystem::path make_iso(const TempDir& dir, const std::filesystem::path& tree, const std::string& file,
                               const std::vector<std::string>& extra) {
    const auto iso = dir / file;
    std::vector<std::string> argv{"xorriso", "-as", "mkisofs", "-quiet", "-o", iso.string()};
    // The extra options go before the tree, which stays the last argument as the path to pack.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(tree.string());
    run_tool_ok(argv);
    return iso;
}

std::string raw_sector(std::uint32_t lba, int mode, const std::string& user, std::uint32_t stride,
                       std::uint8_t submode) {
    std::string s(stride, '\0');
    // The sync pattern is a zero byte, ten 0xFF bytes and another zero byte; bytes 0 and 11 are
    // already zero.
    for (int i = 1; i <= 10; ++i)
        s[i] = '\xFF';
    const auto bcd = [](std::uint32_t v) { return static_cast<char>((v / 10) << 4 | (v % 10)); };
    // LBA 0 becomes address 150, stored as 00:02:00. One minute is 60 * 75 = 4500 sectors, so LBA
    // 4350 is stored as 01:00:00.
    const std::uint32_t address = lba + 150;
    s[12] = bcd(address / 4500);
    s[13] = bcd(address / 75 % 60);
    s[14] = bcd(address % 75);
    s[15] = static_cast<char>(mode);
    // The header ends at byte 16. Mode 2 puts two copies of a 4-byte subheader there, which moves
    // the user data to byte 24; the submode is the third byte of each copy, at 18 and 22.
    const std::size_t at = mode == 2 ? 24 : 16;
    if (mode == 2) s[18] = s[22] = static_cast<char>(submode);
    // Shorter user data leaves zeros behind it and longer data is cut at 2048 bytes. The checksum
    // area after the data stays zero, so these sectors suit only readers that do not verify it.
    std::memcpy(s.data() + at, user.data(), std::min<std::size_t>(user.size(), 2048));
    return s;
}

std::string raw_track(const std::string& cooked, std::uint32_t first_lba, int mode, std::uint32_t stride) {
    std::string out;
    out.reserve(cooked.size() / 2048 * stride);
    // A last piece shorter than 2048 bytes still becomes a whole sector, filled up with zeros.
    for (std::size_t o = 0; o < cooked.size(); o += 2048)
        out += raw_sector(first_lba + static_cast<std::uint32_t>(o / 2048), mode, cooked.substr(o, 2048), stride);
    return out;
}

std::string sox_audio(const TempDir& dir, double seconds, int frequency) {
    const auto file = dir / ("tone" + std::to_string(frequency) + ".raw");
    // One second is 44100 * 4 = 176400 bytes, or 75 audio sectors of 2352. The file name carries
    // just the frequency, so another call with the same folder and frequency writes the same file
    // again.
    run_tool_ok({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "-L", "-t", "raw",
                 file.string(), "synth", std::to_string(seconds), "sine", std::to_string(frequency)});
    return read_file(file);
}

std::vector<std::uint32_t> cd_info_starts(const std::filesystem::path& cue) {
    const std::string info =
        run_tool_ok({"cd-info", "--no-device-info", "--no-cddb", "--no-analyze", "--cue-file", cue.string()});
    // Rows of the track list: "  1: 00:02:00  000000 data ...", the lead-out as "170: ...".
    std::vector<std::uint32_t> starts;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string number, time, lsn;
        if (!(words >> number >> time >> lsn)) continue;
        // A row needs digits with one closing colon, a time shaped like "00:02:00" and an
        // all-digit sector number, which keeps headings and other output out. The lead-out has the
        // same shape, so it lands in the list as well.
        const bool row = number.size() > 1 && number.back() == ':' &&
                         number.find_first_not_of("0123456789") == number.size() - 1 && time.size() == 8 &&
                         time[2] == ':' && time[5] == ':' && lsn.find_first_not_of("0123456789") == std::string::npos;
        if (row) starts.push_back(static_cast<std::uint32_t>(std::stoul(lsn)));
    }
    return starts;
}

std::string msf(std::uint32_t s) {
    char text[16];
    // 4650 sectors give "01:02:00". The 150-sector lead-in that raw_sector() adds is not added
    // here.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", s / 4500, s / 75 % 60, s % 75);
    return text;
}

std::string mds_descriptor(const std::vector<MdsTrack>& tracks) {
    // The parts lie back to back: the session at 88, the 80-byte track blocks from 112, then 8
    // extra bytes per track. Two tracks put the extras at 272 and end the descriptor at 288.
    const std::size_t session = 0x58, blocks = session + 24, extras = blocks + 80 * tracks.size();
    std::string d(extras + 8 * tracks.size(), '\0');
    // Writes the low `width` bytes of the value, lowest byte first: 2352 = 0x930 in two bytes
    // becomes 30 09.
    const auto put = [&](std::size_t at, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            d[at + i] = static_cast<char>(value >> (8 * i));
    };
    std::memcpy(d.data(), "MEDIA DESCRIPTOR", 16);
    put(0x10, 1, 1);
    put(0x11, 5, 1);
    put(0x14, 1, 2);
    // Readers follow stored offsets: this one leads to the session, the session's to the track
    // blocks, and each block's to its extra entry with pregap and length. All of them count from
    // the start of the descriptor.
    put(0x50, session, 4);
    put(session + 10, tracks.size(), 1);
    put(session + 20, blocks, 4);
    for (std::size_t g = 0; g < tracks.size(); ++g) {
        const auto& t = tracks[g];
        const std::size_t b = blocks + 80 * g, x = extras + 8 * g;
        put(b, t.mode, 1);
        put(b + 4, t.point, 1);
        put(b + 12, x, 4);
        put(b + 16, t.sector_size, 2);
        put(b + 36, t.start, 4);
        put(b + 40, t.offset, 8);
        put(x, t.pregap, 4);
        put(x + 4, t.length, 4);
    }
    return d;
}

} // namespace vlm::test::disc
