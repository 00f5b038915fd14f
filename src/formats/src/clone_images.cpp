/*
 * Builds a DiscImage from two descriptor formats whose sector data lies in a separate source.
 * parse_ccd reads INI-like text, gathers the track sections first and then derives each track's
 * end from its successor. parse_mds follows offsets through a binary file with the bounds-checked
 * readers of DescriptorBytes. Both sort the tracks by number, share one data source among them and
 * leave the checks on overlap, sector size and data range to the DiscImage constructor.
 */
#include <algorithm>
#include <cstring>

#include <vlm/formats/open_disc_image.hpp>

namespace vlm::formats {

namespace {

constexpr std::uint64_t raw_sector = 2352;
// Keeps sector numbers within a signed 32-bit value, so the later casts of start and length to 32
// bits lose nothing.
constexpr std::uint64_t ccd_sector_limit = 2'147'483'647;

} // namespace

// ---- CloneCD ----

DiscImage parse_ccd(std::string_view text, std::string_view name, std::shared_ptr<const ByteSource> data) {
    if (!data) throw_format_error(name, ": no .img data source");
    const std::uint64_t size = data->size();
    if (size % raw_sector != 0) throw_format_error(data->name(), ": size ", size, " is not a multiple of 2352");
    const std::uint64_t sectors = size / raw_sector;
    if (sectors > ccd_sector_limit) throw_format_error(data->name(), ": too many sectors (", sectors, ")");

    std::vector<CcdSection> sections;
    // True only from a [TRACK n] header to the next header of whatever kind, so that a MODE key in
    // another section is not taken for a track's.
    bool in_track = false;
    const auto lines = split_text_lines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string_view l = trim_blanks(lines[n]);
        if (l.empty() || l.front() == ';') continue;
        // n counts from 0, so the first line is reported as 1.
        const auto prefix = [&] { return std::string(name) + ":" + std::to_string(n + 1); };
        if (l.front() == '[') {
            if (l.back() != ']' || l.size() < 2)
                throw_format_error(prefix(), ": unterminated section header '", l, "'");
            in_track = false;
            const std::string inner = ascii_lower(l.substr(1, l.size() - 2));
            if (inner.size() > 5 && inner.starts_with("track ")) {
                const auto number = parse_uint32(trim_blanks(std::string_view(inner).substr(6)));
                if (!number || *number < 1 || *number > 99)
                    throw_format_error(prefix(), ": bad track section '", l, "'");
                sections.push_back(CcdSection{*number, {}, {}, {}});
                in_track = true;
            }
            continue;
        }
        if (!in_track) continue;
        const auto eq = l.find('=');
        if (eq == std::string_view::npos) throw_format_error(prefix(), ": expected key=value, found '", l, "'");
        const std::string key = ascii_lower(trim_blanks(l.substr(0, eq)));
        const std::string_view value = trim_blanks(l.substr(eq + 1));
        // Stays null for keys that are not used here, whose values are then not parsed and may
        // hold anything. A repeated key overwrites the earlier value.
        std::optional<std::int64_t>* target = nullptr;
        if (key == "mode")
            target = &sections.back().mode;
        else if (key == "index 0")
            target = &sections.back().index0;
        else if (key == "index 1")
            target = &sections.back().index1;
        if (!target) continue;
        const auto number = parse_int64(value);
        if (!number) throw_format_error(prefix(), ": value of '", key, "' is not a number: '", value, "'");
        *target = *number;
    }
    if (sections.empty()) throw_format_error(name, ": no [TRACK n] sections found");
    // The sections may come in any order, but a track's end is read from the section after it, so
    // the sort has to precede the loop below.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const CcdSection& a, const CcdSection& b) { return a.number < b.number; });

    const auto check_complete = [&](const CcdSection& s) {
        if (!s.mode || !s.index1) throw_format_error(name, ": [TRACK ", s.number, "] lacks MODE or INDEX 1");
    };
    std::vector<Track> tracks;
    for (std::size_t k = 0; k < sections.size(); ++k) {
        const CcdSection& s = sections[k];
        // Must come before the dereferences of mode and index1 in this pass, which are undefined
        // on an empty optional.
        check_complete(s);
        if (*s.mode < 0 || *s.mode > 2)
            throw_format_error(name, ": [TRACK ", s.number, "] MODE=", *s.mode,
                               " (expected 0 audio, 1 mode 1, 2 mode 2)");
        // A track ends where the next one's INDEX 0 begins, or its INDEX 1 if it has no INDEX 0;
        // the last track runs to the end of the image. With INDEX 1=0 in track 1, and INDEX 0=1000
        // and INDEX 1=1150 in track 2, track 1 gets 1000 sectors and track 2 starts at sector
        // 1150, byte 2704800, with a pregap of 150 before capping.
        std::int64_t end = static_cast<std::int64_t>(sectors);
        if (k + 1 < sections.size()) {
            const CcdSection& next = sections[k + 1];
            if (next.index0)
                end = *next.index0;
            else if (next.index1)
                end = *next.index1;
            else
                check_complete(next);
        }
        const std::int64_t index1 = *s.index1;
        // Past this test 0 <= index1 < end <= sectors holds, so the unsigned casts below are exact
        // and the length is at least 1. Two sections with the same number fail either here or in
        // the DiscImage constructor.
        if (index1 < 0 || index1 >= end || end > static_cast<std::int64_t>(sectors))
            throw_format_error(name, ": [TRACK ", s.number, "] INDEX 1=", index1, " but its data ends at sector ", end,
                               " (image has ", sectors, " sectors)");
        Track track;
        track.number = static_cast<std::int32_t>(s.number);
        track.mode = *s.mode == 0 ? TrackMode::audio : *s.mode == 1 ? TrackMode::mode1_2352 : TrackMode::mode2_2352;
        track.start = static_cast<std::uint32_t>(index1);
        track.length = static_cast<std::uint32_t>(end - index1);
        // INDEX 0 may be negative, and the unsigned subtraction still gives the distance: INDEX
        // 0=-150 with INDEX 1=0 yields 150. An INDEX 0 that lies after INDEX 1 counts as no
        // pregap.
        track.pregap = s.index0 && *s.index0 <= index1
                           ? capped_pregap(static_cast<std::uint64_t>(index1) - static_cast<std::uint64_t>(*s.index0))
                           : 0;
        track.source = data;
        // The data holds the sectors from 0 on without a break, pregaps included, so the sector
        // number alone gives the byte position.
        track.offset = static_cast<std::uint64_t>(index1) * raw_sector;
        track.stride = static_cast<std::uint32_t>(raw_sector);
        tracks.push_back(std::move(track));
    }
    return DiscImage(std::string(name), std::move(tracks));
}

// ---- Media Descriptor ----

std::uint64_t DescriptorBytes::read_le(std::uint64_t offset, unsigned width, std::string_view field) const {
    const std::uint64_t n = bytes.size();
    if (offset > n || n - offset < width)
        throw_format_error(name, ": field ", field, " at offset ", hex_text(offset), " is outside the file (size ", n,
                           ")");
    // Byte i supplies bits 8i to 8i + 7, so the bytes 58 02 give 0x0258 = 600 whatever the host's
    // byte order. Each byte is widened to 64 bits first, because a shift of up to 56 is too large
    // for an int.
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value |= std::uint64_t{bytes[static_cast<std::size_t>(offset) + i]} << (8 * i);
    return value;
}

// Here and in read_u16 and read_u32 the width equals that of the return type, so the cast drops
// only zero bits.
std::uint8_t DescriptorBytes::read_u8(std::uint64_t offset, std::string_view field) const {
    return static_cast<std::uint8_t>(read_le(offset, 1, field));
}
std::uint16_t DescriptorBytes::read_u16(std::uint64_t offset, std::string_view field) const {
    return static_cast<std::uint16_t>(read_le(offset, 2, field));
}
std::uint32_t DescriptorBytes::read_u32(std::uint64_t offset, std::string_view field) const {
    return static_cast<std::uint32_t>(read_le(offset, 4, field));
}
std::uint64_t DescriptorBytes::read_u64(std::uint64_t offset, std::string_view field) const {
    return read_le(offset, 8, field);
}

DiscImage parse_mds(const ByteSource& descriptor, std::shared_ptr<const ByteSource> data) {
    const std::string& name = descriptor.name();
    if (!data) throw_format_error(name, ": no .mdf data source");
    if (descriptor.size() > mds_descriptor_limit)
        throw_format_error(name, ": file is ", descriptor.size(), " bytes, too large for an MDS descriptor");
    DescriptorBytes d{name, descriptor.read_bytes(0, descriptor.size())};
    // Also ensures that the signature loop below can index the bytes directly, without going
    // through read_le.
    if (d.bytes.size() < 0x58)
        throw_format_error(name, ": only ", d.bytes.size(), " bytes, too short for an MDS header (0x58)");
    static constexpr char signature[] = "MEDIA DESCRIPTOR";
    for (int i = 0; i < 16; ++i)
        if (d.bytes[i] != static_cast<std::uint8_t>(signature[i]))
            throw_format_error(name, ": offset 0x0: signature is not 'MEDIA DESCRIPTOR' (byte ", i, " is ", d.bytes[i],
                               ")");
    const std::uint8_t major = d.read_u8(0x10, "version major");
    const std::uint8_t minor = d.read_u8(0x11, "version minor");
    if (major != 1)
        throw_format_error(name, ": offset 0x10: unsupported MDS version ", major, ".", minor, " (expected 1.x)");
    const std::uint16_t sessions = d.read_u16(0x14, "session count");
    if (sessions != 1)
        throw_format_error(name, ": offset 0x14: ", sessions, " sessions, only single-session images are supported");
    // From here on the positions come from the file itself: header to session block, to track
    // blocks, to extra blocks. They are held in 64 bits so that adding to a 32-bit offset cannot
    // wrap, and the readers reject a position past the end.
    const std::uint64_t s = d.read_u32(0x50, "session block offset");
    const std::uint8_t count = d.read_u8(s + 10, "track block count");
    const std::uint64_t t = d.read_u32(s + 20, "track blocks offset");

    std::vector<Track> tracks;
    for (unsigned g = 0; g < count; ++g) {
        // Track blocks are 80 bytes apart: with t = 0x70, block 2 starts at 112 + 160 = 272.
        const std::uint64_t b = t + 80 * std::uint64_t{g};
        const std::uint8_t mode_byte = d.read_u8(b, "track mode");
        const std::uint8_t point = d.read_u8(b + 4, "track point");
        // Table-of-contents entries that are not tracks, such as the lead-in points 0xA0 to 0xA2,
        // share this list. They are skipped before the mode is decoded, so their mode byte cannot
        // cause an error.
        if (point > 99) continue;
        if (point == 0) throw_format_error(name, ": offset ", hex_text(b + 4), ": track point 0 in block ", g);
        // The three Mode 2 values share one track mode; whether a sector is Form 1 or Form 2 is
        // found only when it is read, in check_raw_header.
        TrackMode mode;
        if (mode_byte == 0xA9)
            mode = TrackMode::audio;
        else if (mode_byte == 0xAA)
            mode = TrackMode::mode1_2352;
        else if (mode_byte >= 0xAB && mode_byte <= 0xAD)
            mode = TrackMode::mode2_2352;
        else
            throw_format_error(name, ": offset ", hex_text(b), ": track ", point, " has unknown mode ",
                               hex_text(mode_byte), " (known: 0xA9 audio, 0xAA mode 1, 0xAB-0xAD mode 2)");
        // Pregap and length are not in the track block but in the extra block it points to, as
        // 32-bit words at 0 and 4.
        const std::uint64_t x = d.read_u32(b + 12, "extra block offset");
        Track track;
        track.number = point;
        track.mode = mode;
        // Taken as it stands; the DiscImage constructor accepts only 2352 or 2448 for these modes.
        track.stride = d.read_u16(b + 16, "sector size");
        track.start = d.read_u32(b + 36, "start sector");
        track.offset = d.read_u64(b + 40, "start offset");
        track.pregap = capped_pregap(d.read_u32(x, "pregap"));
        track.length = d.read_u32(x + 4, "length");
        track.source = data;
        tracks.push_back(std::move(track));
    }
    // Reached with a count of zero, or when all blocks were skipped.
    if (tracks.empty()) throw_format_error(name, ": no track blocks (", count, " blocks at offset ", hex_text(t), ")");
    // The constructor demands ascending numbers, so a list in another order would be refused
    // without this sort.
    std::stable_sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) { return a.number < b.number; });
    return DiscImage(name, std::move(tracks));
}

} // namespace vlm::formats
