/*
 * Maps disc sector numbers to bytes in the tracks' data sources and strips the framing of raw
 * sectors. The constructor validates the track list once, and lookups and reads depend on the
 * result: tracks ascend without overlap, their ends fit 32 bits and their sectors lie inside their
 * sources. A data read finds its track through data_track_at, computes the byte position from
 * offset and stride, checks the header of a raw sector and copies its 2048 user bytes. Audio is
 * addressed by track number instead.
 */
#include <vlm/formats/disc_image.hpp>

#include <algorithm>
#include <cstring>

namespace vlm::formats {

namespace {

constexpr std::uint32_t raw_sector = 2352;
// The 2352 sector bytes come first, then 96 bytes of subchannel data that the reads below step
// over.
constexpr std::uint32_t raw_sector_with_subchannel = 2448;
constexpr std::uint64_t disc_address_limit = 0x1'0000'0000; // LBAs are 32-bit

bool stride_fits(TrackMode mode, std::uint32_t stride) {
    if (mode == TrackMode::mode1_2048) return stride == DiscImage::sector_size;
    return stride == raw_sector || stride == raw_sector_with_subchannel;
}

// Offsets come from descriptors as full 64-bit values, so the sum may not fit 64 bits.
std::string needed_bytes_text(std::uint64_t offset, std::uint64_t bytes) {
    if (offset <= UINT64_MAX - bytes) return std::to_string(offset + bytes);
    __extension__ typedef unsigned __int128 wide;
    // Only sums of 2^64 or more get here, so the value is not zero and the digit loop yields some
    // text. Offset 2^64 - 1 plus 2 bytes prints as 18446744073709551617.
    wide value = static_cast<wide>(offset) + bytes;
    std::string text;
    while (value != 0) {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return text;
}

} // namespace

std::string_view track_mode_name(TrackMode mode) {
    switch (mode) {
    case TrackMode::mode1_2048:
        return "MODE1/2048";
    case TrackMode::mode1_2352:
        return "MODE1/2352";
    case TrackMode::mode2_2352:
        return "MODE2/2352";
    case TrackMode::audio:
        return "AUDIO";
    }
    return "?";
}

DiscImage::DiscImage(std::string name, std::vector<Track> tracks) : name_(std::move(name)), tracks_(std::move(tracks)) {
    if (tracks_.empty()) throw_format_error(name_, ": image has no tracks");
    std::int32_t previous_number = 0;
    // Ends are exclusive, and gaps are allowed: if track 1 covers sectors 0 to 999 and track 2
    // starts at 1150, sectors 1000 to 1149 belong to no track and data_track_at refuses them.
    std::uint64_t previous_end = 0;
    for (const Track& t : tracks_) {
        if (t.number < 1 || t.number > 99 || t.number <= previous_number)
            throw_format_error(name_, ": track ", t.number,
                               ": track number must be 1..99 and ascending (previous track ", previous_number, ")");
        if (t.length == 0) throw_format_error(name_, ": track ", t.number, ": track has length 0");
        if (t.start < previous_end)
            throw_format_error(name_, ": track ", t.number, ": starts at LBA ", t.start,
                               " but the previous track ends at LBA ", previous_end);
        // Widened before adding, since a 32-bit sum could wrap and slip past the limit test.
        const std::uint64_t end = std::uint64_t{t.start} + t.length;
        // The disc's sector count and every LBA are 32-bit, so no track may reach past them.
        if (end >= disc_address_limit)
            throw_format_error(name_, ": track ", t.number, ": ends at LBA ", end, ", beyond the largest disc address ",
                               disc_address_limit - 1);
        if (!t.source) throw_format_error(name_, ": track ", t.number, ": no data source");
        if (!stride_fits(t.mode, t.stride))
            throw_format_error(name_, ": track ", t.number, ": sector size ", t.stride, " does not fit mode ",
                               track_mode_name(t.mode));
        // A product of two 32-bit values fits 64 bits. The offset may be close to the top of the
        // 64-bit range, so the test below subtracts it instead of adding.
        const std::uint64_t bytes = std::uint64_t{t.length} * t.stride;
        const std::uint64_t have = t.source->size();
        if (t.offset > have || have - t.offset < bytes)
            throw_format_error(name_, ": track ", t.number, ": needs ", needed_bytes_text(t.offset, bytes),
                               " bytes (offset ", hex_text(t.offset), " + ", t.length, " sectors of ", t.stride,
                               ") but ", t.source->name(), " has only ", have, " bytes");
        previous_number = t.number;
        previous_end = end;
    }
}

// The pointer refers to the image's own track list and must not outlive it; null means no such
// track. The same holds for first_data_track and track_at.
const Track* DiscImage::find_track(int number) const {
    for (const Track& t : tracks_)
        if (t.number == number) return &t;
    return nullptr;
}

const Track* DiscImage::first_data_track() const {
    for (const Track& t : tracks_)
        if (t.mode != TrackMode::audio) return &t;
    return nullptr;
}

const Track* DiscImage::track_at(std::uint32_t lba) const {
    // start <= lba comes first so that the subtraction cannot wrap. A track at 1150 with length 10
    // matches 1150 to 1159.
    for (const Track& t : tracks_)
        if (t.start <= lba && lba - t.start < t.length) return &t;
    return nullptr;
}

std::uint32_t DiscImage::sector_count() const {
    // The constructor guarantees that a last track exists, that it has the highest end and that
    // the sum stays below 2^32. Gaps between tracks are counted too.
    const Track& last = tracks_.back();
    return last.start + last.length;
}

namespace {

// The header checks of a raw data sector, in the order that decides which defect is reported.
void check_raw_header(const Track& t, std::uint32_t lba, std::uint64_t pos, const std::uint8_t* head) {
    // head must hold at least 19 bytes: 12 of sync, 3 of address, the mode at 15 and, for Mode 2,
    // the submode at 18, whose bit 0x20 marks Form 2.
    static constexpr std::uint8_t sync[12] = {0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0};
    const std::string& source = t.source->name();
    if (std::memcmp(head, sync, sizeof sync) != 0)
        throw_format_error(source, ": sector LBA ", lba, " (offset ", hex_text(pos),
                           "): sync pattern missing (first bytes ", head[0], " ", head[1], " ... ", head[11], ")");
    const std::uint8_t want = t.mode == TrackMode::mode1_2352 ? 1 : 2;
    if (head[15] != want)
        throw_format_error(source, ": sector LBA ", lba, " (offset ", hex_text(pos + 15), "): header mode byte is ",
                           head[15], " but track ", t.number, " is ", track_mode_name(t.mode));
    if (t.mode == TrackMode::mode2_2352 && (head[18] & 0x20) != 0)
        throw_format_error(source, ": sector LBA ", lba, " (offset ", hex_text(pos + 18),
                           "): MODE2 Form 2 sector (submode ", hex_text(head[18]), "), no 2048-byte user data");
}

std::size_t user_offset(TrackMode mode) {
    // Mode 1 data follows 12 sync and 4 header bytes. Mode 2 adds 8 subheader bytes, 12 + 4 + 8 =
    // 24. Audio and mode1_2048 tracks are dealt with before this is called.
    return mode == TrackMode::mode1_2352 ? 16 : 24;
}

} // namespace

const Track& DiscImage::data_track_at(std::uint32_t lba) const {
    const Track* t = track_at(lba);
    if (!t)
        throw_format_error(name_, ": LBA ", lba, " is not inside any track (disc has ", sector_count(), " sectors)");
    if (t->mode == TrackMode::audio)
        throw_format_error(name_, ": LBA ", lba, " is in audio track ", t->number, ", not a data sector");
    return *t;
}

void DiscImage::read_sector(std::uint32_t lba, std::uint8_t* out) const {
    const Track& t = data_track_at(lba);
    // With start 1150, offset 2704800 and stride 2352, LBA 1152 lies at 2704800 + 2 * 2352 =
    // 2709504.
    const std::uint64_t pos = t.offset + std::uint64_t{lba - t.start} * t.stride;
    if (t.mode == TrackMode::mode1_2048) {
        t.source->read_at(pos, {out, sector_size});
        return;
    }
    // The header is read into its own buffer and checked before out is written, so a bad header
    // leaves the caller's memory unchanged.
    std::array<std::uint8_t, 32> head{};
    t.source->read_at(pos, head);
    check_raw_header(t, lba, pos, head.data());
    t.source->read_at(pos + user_offset(t.mode), {out, sector_size});
}

void DiscImage::read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) const {
    // Runs of sectors are read in few large source reads; each sector is checked as read_sector does.
    constexpr std::uint32_t raw_batch = 64;
    // Reused from batch to batch; it grows to at most 64 * 2448 = 156672 bytes.
    std::vector<std::uint8_t> raw;
    while (count > 0) {
        // Looked up anew on each pass, so a run may cross into a following data track of another
        // mode or stride. A gap or an audio track ends it with an exception, and the sectors
        // copied by then stay in out.
        const Track& t = data_track_at(lba);
        const std::uint32_t in_track =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::uint64_t{t.start} + t.length - lba));
        const std::uint64_t pos = t.offset + std::uint64_t{lba - t.start} * t.stride;
        if (t.mode == TrackMode::mode1_2048) {
            t.source->read_at(pos, {out, std::size_t{in_track} * sector_size});
            out += std::size_t{in_track} * sector_size;
            lba += in_track;
            count -= in_track;
            continue;
        }
        // A run of 150 raw sectors within one track is read as 64, 64 and 22.
        const std::uint32_t n = std::min(in_track, raw_batch);
        raw.resize(std::size_t{n} * t.stride);
        t.source->read_at(pos, raw);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* sector = raw.data() + std::size_t{i} * t.stride;
            check_raw_header(t, lba + i, pos + std::uint64_t{i} * t.stride, sector);
            std::memcpy(out, sector + user_offset(t.mode), sector_size);
            out += sector_size;
        }
        lba += n;
        count -= n;
    }
}

std::array<std::uint8_t, DiscImage::sector_size> DiscImage::read_sector(std::uint32_t lba) const {
    std::array<std::uint8_t, sector_size> out{};
    read_sector(lba, out.data());
    return out;
}

// first counts from the start of the track, not from the start of the disc.
std::vector<std::uint8_t> DiscImage::read_audio(int number, std::uint32_t first, std::uint32_t count) const {
    const Track* t = find_track(number);
    if (!t) throw_format_error(name_, ": no track ", number);
    if (t->mode != TrackMode::audio)
        throw_format_error(name_, ": track ", number, " is ", track_mode_name(t->mode), ", not audio");
    // first may equal the length, in which case only a count of 0 passes and the result is empty.
    if (first > t->length || count > t->length - first)
        throw_format_error(name_, ": audio read of ", count, " sectors at sector ", first, " exceeds track ", number,
                           " (", t->length, " sectors)");
    const std::uint64_t pos = t->offset + std::uint64_t{first} * t->stride;
    // At stride 2352 the sectors are contiguous and one read is enough. At 2448 each is read on
    // its own, which drops the 96 bytes between them.
    if (t->stride == raw_sector) return t->source->read_bytes(pos, std::uint64_t{count} * raw_sector);
    std::vector<std::uint8_t> out(std::size_t{count} * raw_sector);
    for (std::uint32_t i = 0; i < count; ++i)
        t->source->read_at(pos + std::uint64_t{i} * t->stride, {out.data() + std::size_t{i} * raw_sector, raw_sector});
    return out;
}

} // namespace vlm::formats
