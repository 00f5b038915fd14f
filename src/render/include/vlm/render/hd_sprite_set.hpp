#pragma once
#include <cstdint>
#include <vector>

#include <vlm/formats/hd_image.hpp>
#include <vlm/formats/palette.hpp>

namespace vlm::render {

/// The HD art of the map sprites at one scale.
struct HdSpriteSet {
    std::int32_t scale = 2;
    /// By sprite id; an image without width or height means the sprite has no HD version.
    std::vector<formats::HdImage> sprites;
    /// The palette the art was made for; recolours the overrides of recoloured car pixels.
    const formats::Palette* palette = nullptr;

    bool any() const {
        for (const auto& s : sprites)
            if (s.width != 0 && s.height != 0) return true;
        return false;
    }
    const formats::HdImage* find(std::size_t id) const {
        return id < sprites.size() && sprites[id].width != 0 && sprites[id].height != 0 ? &sprites[id] : nullptr;
    }
};

} // namespace vlm::render
