#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/content/content_error.hpp>

namespace vlm::content {

class EditionDb;

/// Content-class bits of a mount: which kinds of path a layer may answer for.
inline constexpr std::uint8_t cosmetic_content = 1;
inline constexpr std::uint8_t game_content = 2;

/// The key under which the file system stores and compares names: ASCII letters upper-cased,
/// every other byte unchanged, independent of the locale.
std::string upper_key(std::string_view name);
/// `game_content` for keys below MAPS/, RULES/ or SCRIPTS/, `cosmetic_content` for all others.
std::uint8_t path_class(std::string_view key);

/// The id of the imported data folder's layer. Mods, texts and pictures of this layer count as the
/// game's own, so no mod may carry this id.
inline constexpr std::string_view game_data_layer_id = "base";

/// A fixed, read-only set of named files. Layers are immutable once built and shared between
/// file systems; `read` may run on several threads at once.
class Layer {
public:
    virtual ~Layer() = default;
    virtual const std::string& id() const = 0;
    virtual const std::string& label() const = 0;
    /// Every name the layer offers, in its own order.
    virtual const std::vector<std::string>& files() const = 0;
    /// Reads the named file whole into `out`; the error text on failure.
    virtual std::optional<std::string> read(std::string_view name, std::vector<std::uint8_t>& out) const = 0;
};

/// The imported data folder: every "editions/<id>/files" folder (or the root itself when there is
/// none) merged into one index of bare upper-case file names, with files of MAPnn folders kept
/// apart as "maps/MAPnn/NAME". Earlier editions in priority order win.
class DataLayer final : public Layer {
public:
    /// Throws ContentError when the root is no folder or a folder cannot be walked.
    DataLayer(const std::filesystem::path& root, const EditionDb* editions);

    const std::string& id() const override { return layer_id_; }
    const std::string& label() const override { return layer_label_; }
    const std::vector<std::string>& files() const override { return names_; }
    std::optional<std::string> read(std::string_view name, std::vector<std::uint8_t>& out) const override;

    /// The path stored under exactly this key.
    std::optional<std::filesystem::path> file_path(std::string_view name) const;

private:
    std::string layer_id_;
    std::string layer_label_;
    std::map<std::string, std::filesystem::path, std::less<>> paths_;
    std::vector<std::string> names_;
};

/// A plain folder: every regular file below it under its relative name ('/' separators, case as on disk).
class FolderLayer final : public Layer {
public:
    /// Throws ContentError when the folder is no folder or cannot be walked.
    FolderLayer(std::string id, std::string label, const std::filesystem::path& folder);

    const std::string& id() const override { return layer_id_; }
    const std::string& label() const override { return layer_label_; }
    const std::vector<std::string>& files() const override { return names_; }
    std::optional<std::string> read(std::string_view name, std::vector<std::uint8_t>& out) const override;

private:
    std::string layer_id_;
    std::string layer_label_;
    std::filesystem::path folder_;
    std::vector<std::string> names_;
};

/// A file found in a `Vfs`; valid as long as that `Vfs` lives.
struct VfsFile {
    const Layer* layer = nullptr;
    std::size_t mount_index = 0; ///< 0 is the first mounted layer
    std::string name;            ///< as the layer lists it, not the key

    bool operator==(const VfsFile&) const = default;
};

/// An ordered stack of layers; a lookup goes from the last mounted to the first, so later layers
/// shadow earlier ones, and a layer only answers for the content classes it was mounted with.
/// Mounting must be finished before the lookups are shared between threads.
class Vfs {
public:
    struct Mount {
        std::shared_ptr<const Layer> layer;
        std::uint8_t classes = 0;
        std::map<std::string, std::string, std::less<>> names; ///< key to the name as listed
    };

    /// Throws ContentError for a null layer and leaves the stack unchanged.
    void mount(std::shared_ptr<const Layer> layer, std::uint8_t classes);

    std::optional<VfsFile> find(std::string_view path) const;
    /// Every mounted layer that offers the path for its class, last mounted first.
    std::vector<VfsFile> find_all(std::string_view path) const;
    /// Every visible file at any depth below the folder, in ascending key order.
    std::vector<VfsFile> list(std::string_view folder) const;
    std::optional<std::string> read(const VfsFile& file, std::vector<std::uint8_t>& out) const;
    /// The number of mounted layers.
    std::size_t layer_count() const { return mounts_.size(); }

private:
    std::vector<Mount> mounts_;
};

} // namespace vlm::content
