#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/content/sized_layer.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/mods/package.hpp>
#include <vlm/mods/resolver.hpp>

namespace vlm::mods {

/// One mod package as a read-only layer of the content file system. The layer holds its own copy
/// of the package, so it outlives the catalogue it came from; names are exactly as the package
/// stores them, and the file system does the case folding.
class PackageLayer final : public content::SizedLayer {
public:
    explicit PackageLayer(Package package);

    const std::string& id() const override { return mod_id_; }
    const std::string& label() const override { return label_text_; }
    const std::vector<std::string>& files() const override { return file_names_; }
    /// The file read through the package with the default limits, checked against its digest.
    std::optional<std::string> read(std::string_view name, std::vector<std::uint8_t>& out) const override;
    /// The size the package recorded for the file.
    std::optional<std::uint64_t> file_size(std::string_view name) const override;

    const Package& package() const { return package_; }

private:
    Package package_;
    std::string mod_id_;     ///< "?" without a manifest
    std::string label_text_; ///< `Package::label` at construction
    std::vector<std::string> file_names_;
};

/// Mounts one new layer per loaded mod, in load order, with the content classes of `classes`; an
/// entry without a usable package is skipped with a warning.
void mount_mods(content::Vfs& vfs, const Resolution& resolution, std::uint8_t classes);

} // namespace vlm::mods
