/*
 * Opens a FAT12 floppy image, lists its files with full paths and reads byte ranges from them.
 * open checks the boot sector, derives the region offsets from it, unpacks the FAT into fat_ and
 * starts walk at the root directory. walk recurses through subdirectories with cluster_chain and
 * read_clusters and fills files_. read follows a file's chain again at each call, so it depends on
 * the geometry and fat_ that open set. Damage found on the way ends in throw_format_error.
 */
#include <vlm/formats/fat12.hpp>

#include <algorithm>
#include <sstream>

#include <vlm/core/bytes.hpp>

namespace vlm::formats {

namespace {

using core::le16;
using core::le32;

// With 4084 clusters the highest cluster number is 4085 (0xFF5), which stays below the marks 0xFF7
// and 0xFF8 that cluster_chain tests for.
constexpr std::uint32_t max_clusters = 4084;
// Bytes that one subdirectory may occupy, enough for 32768 entries of 32 bytes.
constexpr std::uint64_t directory_limit = 1'048'576;

bool power_of_two(std::uint32_t v) {
    // v & (v - 1) clears the lowest set bit: 512 & 511 is 0, but 12 & 11 is 8. Zero would pass
    // that test, so it is ruled out first.
    return v != 0 && (v & (v - 1)) == 0;
}
std::string hex_digits(std::uint32_t v) {
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}
std::string trimmed(const std::uint8_t* p, std::size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

} // namespace

Fat12 Fat12::open(std::shared_ptr<const ByteSource> source) {
    Fat12 fs;
    fs.source_ = std::move(source);
    const ByteSource& src = *fs.source_;
    const std::string& n = src.name();
    const std::uint64_t size = src.size();
    if (size < 512) throw_format_error(n, ": too small for a floppy disk image (", size, " bytes)");
    const auto boot = src.read_bytes(0, 512);
    const std::uint32_t bps = le16(boot, 11);
    // This also keeps zero out of the divisions by bps further down.
    if (!power_of_two(bps) || bps < 128 || bps > 4096)
        throw_format_error(n, ": not a FAT floppy image: bytes per sector is ", bps, " (boot sector offset 11)");
    const std::uint32_t spc = boot[13];
    if (!power_of_two(spc) || spc > 128)
        throw_format_error(n, ": not a FAT floppy image: sectors per cluster is ", spc, " (boot sector offset 13)");
    const std::uint32_t reserved = le16(boot, 14);
    const std::uint32_t fats = boot[16];
    const std::uint32_t root_entries = le16(boot, 17);
    const std::uint32_t fat_sectors = le16(boot, 22);
    if (reserved == 0 || fats < 1 || fats > 4 || fat_sectors == 0 || root_entries == 0)
        throw_format_error(n, ": not a FAT12 image: reserved=", reserved, " FATs=", fats, " FAT sectors=", fat_sectors,
                           " root entries=", root_entries);
    const std::uint32_t media = boot[21];
    if (media < 0xF0)
        throw_format_error(n, ": not a FAT floppy image: media descriptor 0x", hex_digits(media),
                           " (expected >= 0xF0)");
    std::uint64_t total = le16(boot, 19);
    if (total == 0) total = le32(boot, 32);
    // Dividing the file size ignores a partial last sector. An image longer than the boot sector
    // claims is accepted.
    if (total == 0 || size / bps < total)
        throw_format_error(n, ": image is truncated or damaged: the boot sector says ", total, " sectors of ", bps,
                           " bytes (", total * bps, " bytes) but the file has ", size, " bytes");
    // Sectors ahead of the data area, with the root directory rounded up to whole sectors. Two
    // FATs of 9 sectors, 224 root entries and 1 reserved sector of 512 bytes give 18 + 14 + 1 =
    // 33.
    const std::uint32_t metadata = fats * fat_sectors + (root_entries * 32 + bps - 1) / bps + reserved;
    if (metadata >= total)
        throw_format_error(n, ": damaged boot sector: file system metadata (", metadata,
                           " sectors) fills the whole image (", total, " sectors)");
    // The check above keeps this subtraction from wrapping. Sectors left over at the end that do
    // not fill a cluster are dropped.
    const std::uint64_t clusters = (total - metadata) / spc;
    if (clusters == 0 || clusters > max_clusters)
        throw_format_error(n, ": not FAT12: ", clusters,
                           " data clusters (FAT12 has fewer than 4085; FAT16/32 images are not supported)");
    fs.bytes_per_sector_ = bps;
    fs.cluster_bytes_ = bps * spc;
    fs.root_offset_ = (reserved + fats * fat_sectors) * bps;
    fs.root_bytes_ = root_entries * 32;
    fs.data_offset_ = metadata * bps;
    fs.cluster_count_ = static_cast<std::uint32_t>(clusters);

    // Entries take 12 bits, and numbers 0 and 1 have no cluster, hence the + 2 inside. The two
    // bytes at the end cover the 16-bit read of the last entry: 2847 clusters give 2849 entries,
    // and the last one reads bytes 4272 and 4273, while 2849 * 3 / 2 is only 4273 bytes.
    const std::uint32_t fat_bytes = (fs.cluster_count_ + 2) * 3 / 2 + 2;
    if (std::uint64_t{fat_sectors} * bps < fat_bytes)
        throw_format_error(n, ": damaged boot sector: FAT of ", fat_sectors, " sectors is too small for ", clusters,
                           " clusters");
    // Only the first FAT is read; the other copies matter just for the layout.
    const auto fat = src.read_bytes(std::uint64_t{reserved} * bps, fat_bytes);
    fs.fat_.resize(fs.cluster_count_ + 2);
    for (std::uint32_t i = 0; i < fs.fat_.size(); ++i) {
        // Two entries share three bytes. For bytes 03 40 00 at offset 3, entry 2 reads 0x4003 and
        // keeps the low 12 bits, 3; entry 3 reads 0x0040 at offset 4 and shifts it down to 4.
        const std::uint32_t word = le16(fat, i * 3 / 2);
        fs.fat_[i] = static_cast<std::uint16_t>(i % 2 == 0 ? word & 0xFFF : word >> 4);
    }
    if ((fs.fat_[0] & 0xFF) != media)
        throw_format_error(n, ": damaged FAT: first entry 0x", hex_digits(fs.fat_[0]),
                           " does not match the media descriptor 0x", hex_digits(media));
    // This has to come before walk, which replaces the label if the root directory holds a volume
    // label entry.
    if (boot[38] == 0x28 || boot[38] == 0x29) {
        fs.label_ = trimmed(&boot[43], 11);
        if (fs.label_ == "NO NAME") fs.label_.clear();
    }
    // The metadata lies inside the image, so the root directory can be read whole.
    const auto root = src.read_bytes(fs.root_offset_, fs.root_bytes_);
    // Indexed by cluster number, so it is as long as fat_. It and entries are shared by the whole
    // recursion, which makes the checks in walk hold for the image and not per folder.
    std::vector<bool> directory_clusters(fs.fat_.size());
    std::size_t entries = 0;
    fs.walk(root, "", 0, true, directory_clusters, entries);
    return fs;
}

void Fat12::walk(const std::vector<std::uint8_t>& data, const std::string& prefix, std::size_t depth, bool is_root,
                 std::vector<bool>& directory_clusters, std::size_t& entries) {
    const std::string& n = source_->name();
    for (std::size_t at = 0; at + 32 <= data.size(); at += 32) {
        const std::uint8_t* e = &data[at];
        // A zero first byte marks the end of the directory; whatever follows is stale.
        if (e[0] == 0) return;
        const std::uint8_t attributes = e[11];
        // 0xE5 marks a deleted entry and attribute 0x0F a piece of a long file name.
        if (e[0] == 0xE5 || attributes == 0x0F) continue;
        std::string base = trimmed(e, 8);
        // A name that really begins with 0xE5 is stored with 0x05, since 0xE5 would read as
        // deleted. The swap must therefore follow that test.
        if (!base.empty() && static_cast<std::uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
        const std::string extension = trimmed(e + 8, 3);
        if (attributes & 0x08) {
            // A label uses all 11 bytes as one text, without the split into name and extension.
            if (is_root) label_ = trimmed(e, 11);
            continue;
        }
        if (base == "." || base == "..") continue;
        if (++entries > entry_limit)
            throw_format_error(n, ": more than ", entry_limit, " files and directories (damaged image)");
        const std::string path = prefix + (extension.empty() ? base : base + "." + extension);
        const std::uint16_t first = le16(data, at + 26);
        const std::uint32_t size = le32(data, at + 28);
        if (attributes & 0x10) {
            if (depth >= depth_limit)
                throw_format_error(n, ": directories nested deeper than ", depth_limit, " levels at '", path, "'");
            const auto chain = cluster_chain(first, "directory '" + path + "'");
            if (std::uint64_t{chain.size()} * cluster_bytes_ > directory_limit)
                throw_format_error(n, ": directory '", path, "' is implausibly large");
            // A folder whose clusters belong to another folder would make the tree loop.
            for (const std::uint16_t c : chain) {
                if (directory_clusters[c])
                    throw_format_error(n, ": damaged FAT: directory '", path, "' uses cluster ", c,
                                       " of a directory met before");
                // Marked before the recursion, so a descendant that points back here is caught.
                directory_clusters[c] = true;
            }
            walk(read_clusters(chain, directory_limit), path + "/", depth + 1, false, directory_clusters, entries);
            continue;
        }
        // Empty files normally have first cluster 0, which cluster_chain would reject.
        if (size != 0) {
            const auto chain = cluster_chain(first, "file '" + path + "'");
            const std::uint64_t held = std::uint64_t{chain.size()} * cluster_bytes_;
            if (held < size)
                throw_format_error(n, ": file '", path, "' is ", size, " bytes but its cluster chain holds only ", held,
                                   " (damaged image)");
        }
        files_.push_back({path, size, first});
    }
}

// Follows fat_ from the first cluster to an end mark (0xFF8 or above) and returns the clusters in
// file order. An end mark as the first value gives an empty chain.
std::vector<std::uint16_t> Fat12::cluster_chain(std::uint16_t first, const std::string& what) const {
    const std::string& n = source_->name();
    std::vector<std::uint16_t> chain;
    std::uint32_t c = first;
    for (;;) {
        if (c >= 0xFF8) return chain;
        if (c == 0xFF7) throw_format_error(n, ": ", what, " uses a bad cluster");
        if (c < 2 || c >= cluster_count_ + 2)
            throw_format_error(n, ": damaged FAT: ", what, " has the invalid cluster ", c);
        // A chain without repeats cannot be longer than the number of clusters, so one more step
        // proves a loop.
        if (chain.size() >= cluster_count_)
            throw_format_error(n, ": damaged FAT: the cluster chain of ", what, " loops");
        chain.push_back(static_cast<std::uint16_t>(c));
        c = fat_[c];
    }
}

std::vector<std::uint8_t> Fat12::read_clusters(const std::vector<std::uint16_t>& chain, std::uint64_t limit) const {
    std::vector<std::uint8_t> out;
    for (const std::uint16_t c : chain) {
        if (out.size() >= limit) break;
        // Cluster numbers start at 2, so cluster 2 lies right at data_offset_. The numbers must
        // come from cluster_chain, or c - 2u could wrap.
        const auto bytes = source_->read_bytes(data_offset_ + std::uint64_t{c - 2u} * cluster_bytes_, cluster_bytes_);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

void Fat12::read(const FatFile& file, std::uint64_t offset, std::span<std::uint8_t> out) const {
    const std::string& n = source_->name();
    const std::uint64_t count = out.size();
    // Comparing with file.size - offset avoids the overflow that offset + count could have.
    if (offset > file.size || count > file.size - offset)
        throw_format_error(n, ": read of ", count, " bytes at ", offset, " is outside '", file.path, "' (", file.size,
                           " bytes)");
    if (count == 0) return;
    const auto chain = cluster_chain(file.first_cluster, "file '" + file.path + "'");
    std::uint64_t copied = 0;
    // Each pass copies up to the next cluster border. With 512-byte clusters, 100 bytes at offset
    // 500 are 12 from the first cluster and 88 from the second.
    while (copied < count) {
        const std::uint64_t q = offset + copied;
        const std::uint64_t k = q / cluster_bytes_, r = q % cluster_bytes_;
        if (k >= chain.size())
            throw_format_error(n, ": file '", file.path, "' ends inside its cluster chain (damaged image)");
        const std::uint64_t take = std::min<std::uint64_t>(count - copied, cluster_bytes_ - r);
        source_->read_at(data_offset_ + std::uint64_t{chain[k] - 2u} * cluster_bytes_ + r,
                         out.subspan(static_cast<std::size_t>(copied), static_cast<std::size_t>(take)));
        copied += take;
    }
}

} // namespace vlm::formats
