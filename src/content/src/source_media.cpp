// The kinds of source that read a medium through its file system: floppy images and CD images.
#include <algorithm>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include <vlm/content/edition.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/disc_image.hpp>
#include <vlm/formats/fat12.hpp>
#include <vlm/formats/iso9660.hpp>
#include <vlm/formats/open_disc_image.hpp>

#include "source_kinds.hpp"

namespace vlm::content {
namespace fs = std::filesystem;

namespace {

// ---- floppy images ----

struct Disk {
    // Both parts are shared, so a Disk can be copied into a reader and keep its image and file
    // system alive after the list of disks is gone.
    std::shared_ptr<const formats::ByteSource> image;
    std::shared_ptr<const formats::Fat12> fat;
};

// Callers of a source expect ContentError, so format errors met while reading are turned into one
// here; other exceptions, such as an interruption thrown by the sink, pass through.
void read_disk_file(const Disk& disk, const formats::FatFile& file, const ByteSink& sink) {
    try {
        detail::read_in_chunks(
            file.size, [&](std::uint64_t offset, std::span<std::uint8_t> out) { disk.fat->read(file, offset, out); },
            sink);
    } catch (const formats::FormatError& e) {
        throw ContentError(std::string("floppy image ") + e.what());
    }
}

// Needs at least one disk, which make_floppy_source checks first. The name is that of the first
// disk in sorted order: one disk gives it bare, two add "(+1 more disk)" and four add "(+3 more
// disks)".
std::string floppy_source_name(const std::vector<Disk>& disks) {
    std::string name = disks.front().image->name();
    const std::size_t more = disks.size() - 1;
    if (more == 1) name += " (+1 more disk)";
    if (more > 1) name += fmt::format(" (+{} more disks)", more);
    return name;
}

std::vector<Disk> open_floppy_disks(std::vector<std::shared_ptr<const formats::ByteSource>> images) {
    std::vector<Disk> disks;
    for (auto& image : images) {
        try {
            // The file system is opened before the next line moves the image into the Disk; the
            // other way round it would be given an empty pointer.
            auto fat = std::make_shared<const formats::Fat12>(formats::Fat12::open(image));
            disks.push_back({std::move(image), std::move(fat)});
        } catch (const formats::FormatError& e) {
            throw ContentError(std::string("floppy image ") + e.what());
        }
    }
    // The order fixes which disk counts as first, and so the name of the source and the winner
    // among files of the same path. The label decides, then the image name; disks equal in both
    // keep the order they were given in.
    std::stable_sort(disks.begin(), disks.end(), [](const Disk& a, const Disk& b) {
        if (a.fat->label() != b.fat->label()) return a.fat->label() < b.fat->label();
        return a.image->name() < b.image->name();
    });
    return disks;
}

/// The file paths of a disk that can be offered, each with its entry; unsafe names are logged and left out.
std::vector<std::pair<std::string, std::size_t>> disk_paths(const Disk& disk) {
    std::vector<std::pair<std::string, std::size_t>> paths;
    const auto& files = disk.fat->files();
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The check sees the raw path, before normalising can change it.
        if (!detail::is_safe_medium_path(files[i].path, "/")) {
            VLM_LOG("content", warn, "{}: entry '{}' has a name that cannot be a file name; left out",
                    disk.image->name(), log::printable(files[i].path, 256));
            continue;
        }
        // The number kept is the position in the disk's full file list, not in this result: if
        // entry 1 of three is left out, the pairs carry 0 and 2.
        paths.emplace_back(normalize_manifest_path(files[i].path), i);
    }
    return paths;
}

using DiskPaths = std::vector<std::vector<std::pair<std::string, std::size_t>>>;

// Presents the files of several disks as one list. file_index_ leads from a path to its disk and
// to the entry on that disk, which is all read needs to find the data.
class FloppySource final : public Source {
public:
    // paths[d] must belong to disks[d]. Both come from the same sorted list, so neither may be
    // reordered alone.
    FloppySource(std::vector<Disk> disks, const DiskPaths& paths) : disks_(std::move(disks)) {
        name_ = floppy_source_name(disks_);
        for (std::size_t d = 0; d < disks_.size(); ++d) {
            for (const auto& [path, entry] : paths[d]) {
                // Disks are visited in sorted order, so the earliest one keeps the path. A refused
                // duplicate is not added to files_ either, which leaves one index entry for each
                // listed file.
                const auto [it, added] = file_index_.emplace(path, std::pair{d, entry});
                if (!added) {
                    VLM_LOG("content", warn, "{}: '{}' is on several disks; using the first ({})", name_, path,
                            disks_[it->second.first].image->name());
                    continue;
                }
                files_.push_back({path, disks_[d].fat->files()[entry].size});
            }
        }
        sort_files();
        VLM_LOG("content", info, "floppy source {}: {} disk(s), {} files", name_, disks_.size(), files_.size());
    }

    std::string_view type() const override { return "floppy"; }

    void read(const SourceFile& file, const ByteSink& sink) const override {
        const auto it = file_index_.find(file.path);
        if (it == file_index_.end()) throw ContentError(name_ + ": file '" + file.path + "' is not on the disks");
        const Disk& disk = disks_[it->second.first];
        // Both numbers stay valid because disks_ is not changed after construction.
        read_disk_file(disk, disk.fat->files()[it->second.second], sink);
    }

private:
    std::vector<Disk> disks_;
    std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> file_index_;
};

// ---- CD images ----

class ImageSource final : public Source {
public:
    explicit ImageSource(formats::Iso9660 iso) : iso_(std::move(iso)) {
        name_ = iso_.disc().name();
        // The file system's own walk ends on every image, also one whose folders lead back into
        // an ancestor.
        iso_.walk_tree("/", [&](const std::string& path, const formats::IsoEntry& entry) {
            // Folders are not listed themselves; they show only as part of the paths of their
            // files.
            if (entry.is_directory) return;
            if (!detail::is_safe_medium_path(path, "/")) {
                VLM_LOG("content", warn, "{}: entry '{}' has a name that cannot be a file name; left out", name_,
                        log::printable(path, 256));
                return;
            }
            std::string normal = normalize_manifest_path(path);
            // Tested before either container is touched, so that files_ and entries_ hold the same
            // paths and the first entry met in the walk wins.
            if (entries_.contains(normal)) {
                VLM_LOG("content", warn, "{}: duplicate entry '{}' ignored", name_, normal);
                return;
            }
            // The path is copied here first because the next line moves it away.
            files_.push_back({normal, entry.size});
            entries_.emplace(std::move(normal), entry);
        });
        sort_files();
        VLM_LOG("content", info, "image source {}: volume '{}', {} files, {} tracks", name_, iso_.volume_id(),
                files_.size(), iso_.disc().tracks().size());
    }

    std::string_view type() const override { return "image"; }
    // The disc is reached through iso_, so the pointer should not be kept beyond the life of this
    // source.
    const formats::DiscImage* disc() const override { return &iso_.disc(); }

    // The path is looked up again rather than trusting the record, so a SourceFile from another
    // source throws unless this image has the same path.
    void read(const SourceFile& file, const ByteSink& sink) const override {
        const auto it = entries_.find(file.path);
        if (it == entries_.end()) throw ContentError(name_ + ": file '" + file.path + "' is not on the image");
        const formats::IsoEntry& entry = it->second;
        detail::read_in_chunks(
            entry.size, [&](std::uint64_t offset, std::span<std::uint8_t> out) { iso_.read(entry, offset, out); },
            sink);
    }

private:
    formats::Iso9660 iso_;
    std::map<std::string, formats::IsoEntry, std::less<>> entries_;
};

} // namespace

std::unique_ptr<Source> open_cd_image_source(const fs::path& path) {
    try {
        // The constructor walks the whole tree inside this try, so a format error in a folder is
        // reported in the same way as a file that is no image at all.
        return std::make_unique<ImageSource>(formats::Iso9660(formats::open_disc_image(path), 0));
    } catch (const formats::FormatError& e) {
        throw ContentError("source '" + log::path_text(path) + "' is not a readable CD image: " + e.what());
    }
}

std::unique_ptr<Source> open_floppy_source(const std::vector<fs::path>& images) {
    std::vector<std::shared_ptr<const formats::ByteSource>> sources;
    for (const fs::path& path : images) {
        std::error_code ec;
        // Checked first so that a missing file, or a folder given as an image, gets its own
        // message. One bad path fails the whole set.
        if (!fs::is_regular_file(path, ec))
            throw ContentError("floppy image '" + log::path_text(path) + "' does not exist");
        try {
            sources.push_back(std::make_shared<formats::FileSource>(path));
        } catch (const formats::FormatError& e) {
            throw ContentError(std::string("cannot open floppy image: ") + e.what());
        }
    }
    return make_floppy_source(std::move(sources));
}

std::unique_ptr<Source> make_floppy_source(std::vector<std::shared_ptr<const formats::ByteSource>> images) {
    // Later steps take the first disk without asking whether there is one.
    if (images.empty()) throw ContentError("no floppy image given");
    std::vector<Disk> disks = open_floppy_disks(std::move(images));

    // Two views of the same disks, built side by side in sorted order: paths keeps entry numbers
    // for FloppySource, lists keeps ready-made readers for the installer source.
    DiskPaths paths;
    detail::Disks lists;
    for (const Disk& disk : disks) {
        auto& list = lists.emplace_back();
        // emplace_back returns a reference to the new element, so the loop runs over the stored
        // list. It stays valid because paths does not grow inside the loop.
        for (const auto& [path, entry] : paths.emplace_back(disk_paths(disk))) {
            const formats::FatFile& file = disk.fat->files()[entry];
            // The reader captures copies of the disk and the file record, since it may run after
            // this function has returned.
            list.push_back({path, file.size, [disk, file](const ByteSink& sink) { read_disk_file(disk, file, sink); }});
        }
    }
    // Decided while disks is still whole: the installer branch needs it for the name, and the
    // other branch moves it into the source.
    if (detail::is_pak_install_set(lists))
        return detail::make_pak_install_source(floppy_source_name(disks), "floppy", lists);
    return std::make_unique<FloppySource>(std::move(disks), paths);
}

} // namespace vlm::content
