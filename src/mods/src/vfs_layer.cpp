/*
 * Mounts the package of each loaded mod into the virtual file system, as a layer that answers
 * reads and size queries by file name.
 */
#include <vlm/mods/vfs_layer.hpp>

#include <memory>
#include <utility>

#include <vlm/core/log.hpp>

namespace vlm::mods {

// The id and label are read from the member, as the parameter has been moved from by then.
PackageLayer::PackageLayer(Package package)
    : package_(std::move(package)), mod_id_(package_.manifest ? package_.manifest->id : "?"),
      label_text_(package_.label()) {
    file_names_.reserve(package_.files.size());
    for (const auto& file : package_.files)
        file_names_.push_back(file.name);
}

std::optional<std::string> PackageLayer::read(std::string_view name, std::vector<std::uint8_t>& out) const {
    return read_package_file(package_, name, out, PackageLimits{});
}

std::optional<std::uint64_t> PackageLayer::file_size(std::string_view name) const {
    if (const PackageFile* file = package_.find_file(name)) return file->size;
    return std::nullopt;
}

void mount_mods(content::Vfs& vfs, const Resolution& resolution, std::uint8_t classes) {
    for (const auto& mod : resolution.loaded) {
        if (mod.package == nullptr || !mod.package->usable()) {
            VLM_LOG("mods", warn, "mod '{}' has no usable package; not mounted", mod.id);
            continue;
        }
        // The layer holds its own copy of the package, and layers are mounted in load order.
        vfs.mount(std::make_shared<const PackageLayer>(*mod.package), classes);
    }
}

} // namespace vlm::mods
