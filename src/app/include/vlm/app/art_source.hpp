#pragma once
#include <cstdint>
#include <vector>

#include <vlm/app/language.hpp>
#include <vlm/formats/hd_image.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/render/hd_sprite_set.hpp>

namespace vlm::app {

class GameMods;

/// The HD version of a picture, with the palette its colours are matched against; both null
/// when there is none.
struct HdPicture {
    const formats::HdImage* image = nullptr;
    const formats::Palette* palette = nullptr;
};

/// The switches of the game art and its HD layers, for the game application, the run's set-up
/// and the HD composer.
class ArtSource {
public:
    virtual ~ArtSource() = default;
    /// Lays the mods' cosmetic content over the original art; null means no mods.
    virtual void apply_mods(const GameMods* mods) = 0;
    /// Raised at the end of every `apply_mods`.
    virtual std::uint64_t generation() const = 0;
    virtual std::vector<int> sprite_hd_scales() const = 0;
    virtual std::vector<int> picture_hd_scales() const = 0;
    /// Null for a scale without HD sprites.
    virtual const render::HdSpriteSet* hd_sprites(int scale) = 0;
    /// The HD version of a picture that the art handed out.
    virtual HdPicture hd_picture(const formats::IndexedImage* picture, int scale) = 0;
    /// True when the game's texts may have changed.
    virtual bool set_text_language(Language) { return false; }
};

} // namespace vlm::app
