#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include <vlm/content/vfs.hpp>

namespace vlm::content {

/// A layer that knows each file's size before reading it, so that a reader can refuse a file
/// larger than it could use without loading it.
class SizedLayer : public Layer {
public:
    /// The size of the file of exactly this name, or none when the layer has no such file.
    virtual std::optional<std::uint64_t> file_size(std::string_view name) const = 0;
};

/// The size the layer lists for the file before it is read, when it is a layer that can tell one.
inline std::optional<std::uint64_t> listed_size(const Layer& layer, std::string_view name) {
    if (const auto* sized = dynamic_cast<const SizedLayer*>(&layer)) return sized->file_size(name);
    return std::nullopt;
}

} // namespace vlm::content
