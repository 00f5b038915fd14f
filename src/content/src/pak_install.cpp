// The original installer's disks as a source of the files it would unpack.
#include <map>

#include <fmt/format.h>

#include <vlm/content/edition.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/pak_archive.hpp>

#include <vlm/content/source.hpp>

namespace vlm::content::detail {
namespace {

// "DISK1/MAP3.PAK" gives "MAP3.PAK"; a name without a slash comes back whole. The result is a view
// into the argument.
std::string_view file_name_part(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool is_pak_name(std::string_view name) {
    // The match is case-sensitive: a name ending in ".pak" is not taken for an archive.
    return name.size() >= 4 && name.ends_with(".PAK");
}

/// The pieces of the one large sound the installer stores split.
bool is_split_piece(std::string_view path) {
    return path.size() >= 4 && path.starts_with("TOTO") && path.ends_with(".VO");
}

/// MAPn.PAK holds the files of map folder MAP0n.
std::string map_folder_prefix(std::string_view archive) {
    // "MAP3.PAK" gives "MAP03/". The exact length allows one digit only, so "MAP12.PAK" gets no
    // prefix, and neither does "MAPS.PAK", whose fourth character is no digit.
    if (archive.size() == 8 && archive.starts_with("MAP") && archive[3] >= '0' && archive[3] <= '9')
        return fmt::format("MAP0{}/", archive[3]);
    return {};
}

// Presents the installer disks as the unpacked files. The constructor loads every archive and
// builds the list of files; read later unpacks only the entries of the file asked for.
class PakInstallSource final : public Source {
public:
    PakInstallSource(std::string name, std::string type, const Disks& disks) : type_(std::move(type)) {
        name_ = std::move(name);
        std::map<std::string, std::vector<const DiskFile*>, std::less<>> parts;
        std::map<std::string, const DiskFile*, std::less<>> loose;
        for (const auto& disk : disks) {
            for (const DiskFile& file : disk) {
                const std::string_view base = file_name_part(file.name);
                if (is_pak_name(base)) {
                    // Grouped by name without the folder, so an archive of the same name on
                    // several disks is taken as one archive in parts, joined in disk order.
                    parts[std::string(base)].push_back(&file);
                } else if (!loose.emplace(file.name, &file).second) {
                    VLM_LOG("content", warn, "{}: '{}' is on several disks; using the first", name_, file.name);
                }
            }
        }
        // The order of these steps decides who wins: archive entries come first, then the joined
        // sound, which needs all archives loaded, and loose disk files only fill paths that are
        // still free. The map yields the archives in name order, which also settles what "the
        // first" archive means.
        for (const auto& [archive, pieces] : parts)
            load_pak(archive, pieces);
        add_split_file();
        for (const auto& [path, file] : loose) {
            if (entries_.contains(path)) {
                VLM_LOG("content", warn, "{}: '{}' is both an archive entry and a disk file; using the entry", name_,
                        path);
                continue;
            }
            // The DiskFile is copied because loose only points into the caller's disks, while read
            // needs it later.
            entries_.emplace(path, Entry{{}, *file});
            files_.push_back({path, file->size});
        }
        sort_files();
        VLM_LOG("content", info, "installer source {}: {} archive(s), {} files after unpacking", name_,
                archives_.size(), files_.size());
    }

    std::string_view type() const override { return type_; }

    void read(const SourceFile& file, const ByteSink& sink) const override {
        const auto it = entries_.find(file.path);
        if (it == entries_.end()) throw ContentError(name_ + ": file '" + file.path + "' is not in the installer set");
        const Entry& entry = it->second;
        // No pieces means a file that lay openly on a disk, so its bytes are passed on unchanged.
        if (entry.pieces.empty()) {
            entry.disk.read(sink);
            return;
        }
        // Pieces go to the sink one after the other, which joins a split file. Each is unpacked
        // completely before its first byte is sent, but when a later piece fails, the sink has
        // already received the earlier ones.
        for (const Piece& piece : entry.pieces) {
            const formats::PakArchive& archive = archives_[piece.archive];
            std::vector<std::uint8_t> bytes;
            try {
                bytes = archive.extract(archive.entries()[piece.entry]);
            } catch (const formats::FormatError& e) {
                throw ContentError("cannot unpack '" + file.path + "': " + e.what());
            }
            const std::span<const std::uint8_t> all(bytes);
            for (std::size_t at = 0; at < all.size(); at += source_chunk_size)
                sink(all.subspan(at, std::min(source_chunk_size, all.size() - at)));
        }
    }

private:
    // Positions and not pointers, because archives_ may move its elements as it grows while the
    // archives are loaded.
    struct Piece {
        std::size_t archive = 0;
        std::size_t entry = 0;
    };
    // Either pieces is filled, for content from archives, or it is empty and disk holds the file.
    struct Entry {
        std::vector<Piece> pieces;
        DiskFile disk;
    };

    void load_pak(const std::string& archive_name, const std::vector<const DiskFile*>& pieces) {
        const std::string label =
            pieces.size() == 1 ? archive_name : fmt::format("{} ({} parts)", archive_name, pieces.size());
        // The whole archive is held in memory; a size from the disk's own directory is checked
        // before anything is read, so a huge file never gets that far.
        std::uint64_t total = 0;
        for (const DiskFile* part : pieces)
            total += part->size;
        if (total > pak_part_limit)
            throw ContentError(fmt::format("{}: installer archive {} is {} bytes, more than the {} bytes allowed",
                                           name_, label, total, pak_part_limit));
        std::vector<std::uint8_t> bytes;
        bytes.reserve(static_cast<std::size_t>(total));
        for (const DiskFile* part : pieces)
            part->read([&](std::span<const std::uint8_t> chunk) {
                // The size stated by the disk may be smaller than what reading delivers, so the
                // limit is checked again before each chunk is added.
                if (bytes.size() + chunk.size() > pak_part_limit)
                    throw ContentError(fmt::format("{}: installer archive {} is more than the {} bytes allowed", name_,
                                                   label, pak_part_limit));
                bytes.insert(bytes.end(), chunk.begin(), chunk.end());
            });
        try {
            archives_.push_back(formats::read_pak_archive(std::move(bytes), label));
        } catch (const formats::FormatError& e) {
            throw ContentError(name_ + ": installer archive " + e.what());
        }
        // Taken after the push, so it is the position of the archive just added. The reference
        // below stays valid because this call adds no further archive.
        const std::size_t index = archives_.size() - 1;
        const formats::PakArchive& archive = archives_.back();
        const std::string prefix = map_folder_prefix(archive_name);
        for (std::size_t i = 0; i < archive.entries().size(); ++i) {
            const std::string& stored = archive.entries()[i].name;
            // The name as stored is checked before the prefix is added and the path normalised.
            // One bad entry is skipped and the rest of the archive still loads.
            if (!is_safe_medium_path(stored, "/\\")) {
                VLM_LOG("content", warn, "{}: {}: entry '{}' has a name that cannot be a file name; left out", name_,
                        label, log::printable(stored, 64));
                continue;
            }
            const std::string path = normalize_manifest_path(prefix + stored);
            // Only archives without a map folder can supply pieces. They are put aside and not
            // listed as files of their own, until add_split_file joins them.
            if (prefix.empty() && is_split_piece(path)) {
                split_pieces_.emplace(path, Piece{index, i});
                continue;
            }
            // Also catches a name that occurs twice within one archive.
            if (entries_.contains(path)) {
                VLM_LOG("content", warn, "{}: '{}' is in several archives; using the first", name_, path);
                continue;
            }
            // Each new entry goes into files_ as well, so every listed path can be found again by
            // read.
            entries_.emplace(path, Entry{{Piece{index, i}}, {}});
            files_.push_back({path, archive.entries()[i].unpacked_size});
        }
        VLM_LOG("content", debug, "{}: {} with {} entries into '{}'", name_, label, archive.entries().size(), prefix);
    }

    // Runs once after all archives are loaded, since the pieces may come from different ones.
    void add_split_file() {
        if (split_pieces_.empty()) return;
        constexpr std::string_view joined = "FINFO15.VOC";
        // An archive that already holds the joined file takes precedence, and the pieces are then
        // not used.
        if (entries_.contains(joined)) return;
        Entry entry;
        std::uint64_t size = 0;
        // The map yields the pieces in the byte order of their paths, which sets the order of the
        // sound data. The listed size is the sum: pieces of 40000 and 25000 bytes give 65000.
        for (const auto& [path, piece] : split_pieces_) {
            entry.pieces.push_back(piece);
            size += archives_[piece.archive].entries()[piece.entry].unpacked_size;
        }
        entries_.emplace(std::string(joined), std::move(entry));
        files_.push_back({std::string(joined), size});
    }

    std::string type_;
    std::vector<formats::PakArchive> archives_;
    std::map<std::string, Piece, std::less<>> split_pieces_;
    std::map<std::string, Entry, std::less<>> entries_;
};

} // namespace

// Both the unpacker and at least one archive must be present, but they may be on different disks
// and in any folder.
bool is_pak_install_set(const Disks& disks) {
    bool unpak = false;
    bool pak = false;
    for (const auto& disk : disks) {
        for (const DiskFile& file : disk) {
            const std::string_view base = file_name_part(file.name);
            unpak = unpak || base == "UNPAK.EXE";
            pak = pak || is_pak_name(base);
        }
    }
    return unpak && pak;
}

// Loading happens in the constructor, so an archive that is too large or unreadable throws
// ContentError here and not at the first read.
std::unique_ptr<Source> make_pak_install_source(std::string name, std::string type, const Disks& disks) {
    VLM_LOG_SCOPE("PakInstall", "source={} disks={}", name, disks.size());
    return std::make_unique<PakInstallSource>(std::move(name), std::move(type), disks);
}

} // namespace vlm::content::detail
