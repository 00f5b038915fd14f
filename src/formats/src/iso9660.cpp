/*
 * Reads files and directories of an ISO 9660 volume from a data track of a disc image. The
 * constructor checks the volume descriptor and keeps the root record, from which path lookups
 * descend one directory at a time. Directories and whole files are loaded through read_extent,
 * while the ranged read fetches just the sectors it needs. Sector numbers in entries count from
 * the start of the track, so track_start_ is added before the disc is accessed. Malformed
 * structures are reported by throwing, whereas a path that does not exist is an empty result of
 * lookup, which its callers turn into an error.
 */
#include <vlm/formats/iso9660.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include <vlm/core/bytes.hpp>

namespace vlm::formats {

namespace {

constexpr std::uint32_t block = 2048;
// 64 MiB, checked before a directory is loaded, as its size comes from the disc and decides how
// much memory is taken.
constexpr std::uint32_t directory_limit = 67'108'864;

// The field takes eight bytes, the same number in both byte orders: 2048 is 00 08 00 00 and then
// 00 00 08 00. A mismatch is refused rather than one half being preferred.
std::uint32_t both_endian(std::span<const std::uint8_t> bytes, std::size_t offset, const char* field,
                          const std::string& prefix) {
    const std::uint32_t little = core::le32(bytes, offset);
    const std::uint32_t big = core::be32(bytes, offset + 4);
    if (little != big)
        throw_format_error(prefix, ": field ", field, " at offset ", hex_text(offset), ": little-endian value ", little,
                           " differs from big-endian value ", big);
    return little;
}

// A record of `length` bytes (at least 34, checked by the caller).
IsoEntry parse_record(const std::uint8_t* r, std::size_t length, const std::string& prefix, bool& self_or_parent) {
    // The identifier follows 33 fixed bytes, so a record of 34 bytes has room for a single
    // identifier byte.
    const std::size_t n = r[32];
    if (33 + n > length)
        throw_format_error(prefix, ": identifier length ", n, " does not fit the record length ", length);
    IsoEntry e;
    e.extent = both_endian({r, length}, 2, "extent location", prefix);
    e.size = both_endian({r, length}, 10, "data length", prefix);
    e.year = 1900 + r[18];
    e.month = r[19];
    e.day = r[20];
    e.hour = r[21];
    e.minute = r[22];
    e.second = r[23];
    // The offset is signed and counts quarter hours: byte 0xFC is -4, one hour behind GMT.
    e.gmt_offset = static_cast<std::int8_t>(r[24]);
    const std::uint8_t flags = r[25];
    e.is_directory = (flags & 0x02) != 0;
    if (flags & 0x80) throw_format_error(prefix, ": multi-extent file (flags ", hex_text(flags), ") is not supported");
    // A directory's records for itself and its parent have the one-byte identifiers 0 and 1
    // instead of a name.
    self_or_parent = n == 1 && (r[33] == 0 || r[33] == 1);
    e.name.assign(reinterpret_cast<const char*>(r + 33), n);
    // File names lose the version and then a dot left at the end: "README.TXT;1" becomes
    // "README.TXT", and "README.;1" becomes "README". The version has to go first, since the dot
    // is last only after that. Directory names stay as they are.
    if (!e.is_directory) {
        if (const auto semicolon = e.name.find(';'); semicolon != std::string::npos) e.name.resize(semicolon);
        if (!e.name.empty() && e.name.back() == '.') e.name.pop_back();
    }
    return e;
}

// Only ASCII letters are folded, independent of the locale; all other bytes must be equal.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

} // namespace

Iso9660::Iso9660(DiscImage disc, int track) : disc_(std::move(disc)) {
    const std::string& n = disc_.name();
    // Track 0 asks for the first data track; any other number must name a data track itself.
    const Track* t = track == 0 ? disc_.first_data_track() : disc_.find_track(track);
    if (!t || t->mode == TrackMode::audio) {
        if (track == 0) throw_format_error(n, ": no data track");
        throw_format_error(n, ": no data track", " with number ", track);
    }
    track_start_ = t->start;
    track_length_ = t->length;
    const std::string d = n + ": volume descriptor at sector 16";
    // The descriptor is in sector 16 counted from 0, so the track needs at least 17 sectors.
    if (track_length_ <= 16) throw_format_error(d, ": track has only ", track_length_, " sectors");
    const auto pvd = disc_.read_sector(track_start_ + 16);
    if (pvd[0] != 1 || std::memcmp(pvd.data() + 1, "CD001", 5) != 0 || pvd[6] != 1)
        throw_format_error(d, ": not a primary volume descriptor (type ", pvd[0], ", identifier bytes ", pvd[1], " ",
                           pvd[2], " ", pvd[3], ", version ", pvd[6], "; expected 1, 'CD001', 1)");
    // The identifier is a fixed field of 32 bytes, padded with spaces that are not part of the
    // name.
    volume_id_.assign(reinterpret_cast<const char*>(pvd.data() + 40), 32);
    while (!volume_id_.empty() && volume_id_.back() == ' ')
        volume_id_.pop_back();
    volume_space_size_ = both_endian(pvd, 80, "volume space size", d);
    // Two 16-bit halves, little-endian at 128 and big-endian at 130: 2048 is 00 08, then 08 00.
    // With blocks of this size a block number is also a sector number, which the extent arithmetic
    // below relies on.
    const unsigned block_little = pvd[128] | pvd[129] << 8;
    const unsigned block_big = pvd[131] | pvd[130] << 8;
    if (block_little != block || block_big != block_little)
        throw_format_error(d, ": logical block size ", block_little, " at offset 128 (only 2048 is supported)");
    const std::uint8_t* root = pvd.data() + 156;
    // The root record has a fixed length of 34, its 33 fixed bytes and a one-byte identifier, and
    // must be flagged as a directory.
    if (root[0] != 34 || (root[25] & 0x02) == 0)
        throw_format_error(d, ": root directory record at offset 156 is invalid (length ", root[0], ", flags ",
                           hex_text(root[25]), ")");
    bool self = false;
    root_ = parse_record(root, 34, d + ", root record", self);
    // The root's identifier is no printable name, so the entry goes by an empty one.
    root_.name.clear();
}

std::vector<IsoEntry> Iso9660::read_directory(const IsoEntry& dir) const {
    const std::string& n = disc_.name();
    if (dir.size > directory_limit)
        throw_format_error(n, ": directory '", dir.name, "' at sector ", dir.extent, " claims ", dir.size,
                           " bytes (limit ", directory_limit, ")");
    const auto data = read_extent(dir.extent, dir.size);
    std::vector<IsoEntry> entries;
    std::size_t p = 0;
    while (p < data.size()) {
        const std::size_t length = data[p];
        // Records do not cross sectors, so a zero length means that the rest of this sector is
        // padding. From p = 2000 reading goes on at 2048; a zero at 2048 itself skips to 4096.
        if (length == 0) {
            p = (p / block) * block + block;
            continue;
        }
        const auto prefix = [&] {
            return n + ": directory at sector " + std::to_string(dir.extent) + ", record at offset " + hex_text(p);
        };
        // At least 34 bytes must be there before parse_record reads the fixed fields, which it
        // does without checks of its own.
        if (length < 34 || p + length > data.size() || (p % block) + length > block)
            throw_format_error(prefix(), ": record length ", length,
                               " is invalid (minimum 34, must stay inside its sector)");
        bool self_or_parent = false;
        IsoEntry e = parse_record(data.data() + p, length, prefix(), self_or_parent);
        // Leaving these two out keeps walk_tree from descending into the directory itself or back
        // into its parent.
        if (!self_or_parent) entries.push_back(std::move(e));
        p += length;
    }
    return entries;
}

// Either slash separates and empty pieces are skipped, so "/A//B" equals "A/B" and an empty path
// gives the root. A file in the middle of a path yields nothing, but a damaged directory on the
// way throws.
std::optional<IsoEntry> Iso9660::lookup(std::string_view path) const {
    IsoEntry current = root_;
    std::size_t i = 0;
    while (i < path.size()) {
        const auto end = path.find_first_of("/\\", i);
        const auto stop = end == std::string_view::npos ? path.size() : end;
        const std::string_view piece = path.substr(i, stop - i);
        i = stop + 1;
        if (piece.empty()) continue;
        if (!current.is_directory) return std::nullopt;
        const auto entries = read_directory(current);
        const auto found =
            std::find_if(entries.begin(), entries.end(), [&](const IsoEntry& e) { return same_name(e.name, piece); });
        if (found == entries.end()) return std::nullopt;
        current = *found;
    }
    return current;
}

std::vector<IsoEntry> Iso9660::list(std::string_view path) const {
    const auto entry = lookup(path);
    if (!entry) throw_format_error(disc_.name(), ": path '", path, "' not found");
    if (!entry->is_directory) throw_format_error(disc_.name(), ": '", path, "' is a file, not a directory");
    return read_directory(*entry);
}

std::vector<std::uint8_t> Iso9660::read(std::string_view path) const {
    const auto entry = lookup(path);
    if (!entry) throw_format_error(disc_.name(), ": file '", path, "' not found");
    return read(*entry);
}

std::vector<std::uint8_t> Iso9660::read(const IsoEntry& entry) const {
    if (entry.is_directory) throw_format_error(disc_.name(), ": '", entry.name, "' is a directory, not a file");
    return read_extent(entry.extent, entry.size);
}

std::vector<std::uint8_t> Iso9660::read_extent(std::uint32_t sector, std::uint32_t size) const {
    // Rounded up in 64 bits: 5000 bytes take 3 sectors, 2 whole ones and 904 bytes of the third.
    const std::uint64_t sectors = (std::uint64_t{size} + block - 1) / block;
    // Tested before the allocation, so a false size cannot claim more memory than the track has
    // data.
    if (sector + sectors > track_length_)
        throw_format_error(disc_.name(), ": extent at sector ", sector, " with ", size, " bytes (", sectors,
                           " sectors) lies beyond the data track (", track_length_, " sectors)");
    std::vector<std::uint8_t> out(size);
    if (sectors == 0) return out;
    const std::uint64_t last = std::uint64_t{track_start_} + sector + sectors - 1;
    if (last > UINT32_MAX) throw_format_error(disc_.name(), ": extent sector ", last, " out of range");
    const auto first = static_cast<std::uint32_t>(track_start_ + sector);
    const auto whole = static_cast<std::uint32_t>(size / block);
    disc_.read_sectors(first, whole, out.data());
    // The last partial sector goes through a buffer, as reading all of it into `out` would write
    // past its end.
    if (size % block != 0) {
        std::array<std::uint8_t, block> buffer{};
        disc_.read_sector(first + whole, buffer.data());
        std::memcpy(out.data() + std::size_t{whole} * block, buffer.data(), size % block);
    }
    return out;
}

void Iso9660::read(const IsoEntry& entry, std::uint64_t offset, std::span<std::uint8_t> out) const {
    const std::string& n = disc_.name();
    const std::uint64_t count = out.size();
    if (entry.is_directory) throw_format_error(n, ": '", entry.name, "' is a directory, not a file");
    // The order matters: once offset <= size is known, the subtraction cannot wrap, whereas offset
    // + count could. An empty range at the very end is accepted.
    if (offset > entry.size || count > entry.size - offset)
        throw_format_error(n, ": range ", offset, "+", count, " lies outside file '", entry.name, "' (", entry.size,
                           " bytes)");
    const std::uint64_t sectors = (std::uint64_t{entry.size} + block - 1) / block;
    if (entry.extent + sectors > track_length_)
        throw_format_error(n, ": file '", entry.name, "' at sector ", entry.extent, " (", sectors,
                           " sectors) lies beyond the data track (", track_length_, " sectors)");
    std::array<std::uint8_t, block> buffer{};
    std::uint64_t done = 0;
    // Partial sectors are buffered and whole ones go straight to `out`. For offset 3000 and 6000
    // bytes: 1096 bytes complete sector 1, two whole sectors give 4096, and 808 come from the
    // start of sector 4.
    while (done < count) {
        const std::uint64_t q = offset + done;
        // The extent lies inside the track, so the LBA fits 32 bits.
        const auto lba = static_cast<std::uint32_t>(track_start_ + entry.extent + q / block);
        const std::size_t within = static_cast<std::size_t>(q % block);
        if (within == 0 && count - done >= block) {
            const auto whole = static_cast<std::uint32_t>((count - done) / block);
            disc_.read_sectors(lba, whole, out.data() + done);
            done += std::uint64_t{whole} * block;
            continue;
        }
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, block - within));
        disc_.read_sector(lba, buffer.data());
        std::memcpy(out.data() + done, buffer.data() + within, take);
        done += take;
    }
}

void Iso9660::walk_tree(std::string_view path,
                        const std::function<void(const std::string& path, const IsoEntry& entry)>& visit) const {
    const std::string& n = disc_.name();
    const auto start = lookup(path);
    if (!start) throw_format_error(n, ": path '", path, "' not found");
    if (!start->is_directory) throw_format_error(n, ": '", path, "' is a file, not a directory");
    // These three are shared by the whole walk, so the limits apply to the tree and not to a
    // single directory.
    std::unordered_set<std::uint32_t> seen;
    std::size_t entry_count = 0;
    std::uint64_t directory_bytes = 0;
    const std::function<void(const IsoEntry&, const std::string&, std::size_t)> walk = [&](const IsoEntry& dir,
                                                                                           const std::string& prefix,
                                                                                           std::size_t depth) {
        // An extent met twice is refused even without a true loop, as when two directories share
        // one.
        if (!seen.insert(dir.extent).second)
            throw_format_error(n, ": directory '", prefix, "' at sector ", dir.extent,
                               " was met before (the directory tree loops)");
        // Counted before the directory is read, so going over the limit costs no further loading.
        directory_bytes += dir.size;
        if (directory_bytes > walk_directory_bytes_limit)
            throw_format_error(n, ": directories hold more than ", walk_directory_bytes_limit, " bytes at '", prefix,
                               "'");
        for (const IsoEntry& e : read_directory(dir)) {
            if (++entry_count > walk_entry_limit)
                throw_format_error(n, ": more than ", walk_entry_limit, " entries below '", path, "'");
            const std::string full = prefix.empty() ? e.name : prefix + "/" + e.name;
            // A directory is visited before its contents, with a path relative to the start, which
            // is not visited itself. A later error still throws after these calls, so the visitor
            // may have seen part of the tree.
            visit(full, e);
            if (!e.is_directory) continue;
            if (depth + 1 > walk_depth_limit)
                throw_format_error(n, ": directories nested deeper than ", walk_depth_limit, " levels at '", full, "'");
            walk(e, full, depth + 1);
        }
    };
    walk(*start, "", 0);
}

} // namespace vlm::formats
