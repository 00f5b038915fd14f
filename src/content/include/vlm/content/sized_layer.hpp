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

} // namespace vlm::content
