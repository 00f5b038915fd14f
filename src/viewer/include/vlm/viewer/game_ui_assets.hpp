#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/fmt_renderer.hpp>
#include <vlm/ui/input_router.hpp>
#include <vlm/viewer/asset_cache.hpp>
#include <vlm/viewer/data_set.hpp>

namespace vlm::platform {
struct KeyEvent;
}

namespace vlm::viewer {

/// Data files read whole are refused above this size, so that a stray file cannot take the
/// memory of the game.
inline constexpr std::uint64_t max_data_file_bytes = 256ull << 20;

/// Pictures and raw data files by name, straight from the data set, decoded pictures cached.
class GamePictures : public ui::PictureSource {
public:
    /// `data` must outlive the object.
    explicit GamePictures(const DataSet& data) : data_(&data) {}

    /// Null for a missing or broken picture; a broken one is logged and tried again next time.
    const formats::IndexedImage* picture(std::string_view name) override;
    /// Empty (and logged) for a missing, unreadable or oversized file.
    std::vector<std::uint8_t> data_file(std::string_view name) override;

private:
    const DataSet* data_;
    std::map<std::string, formats::IndexedImage> cache_;
};

/// The interface assets the game loads once: the palettes and fonts of the cache, the window
/// descriptions, the pictures and the four game fonts.
class GameUiAssets : public AssetCache {
public:
    /// Throws std::runtime_error when R9.FMT or a font is missing or broken, or R9.FMT lacks a
    /// window the title screen opens; R9.FMT's FormatError passes through.
    explicit GameUiAssets(const DataSet& data);

    formats::R9Fmt fmt;
    GamePictures pictures;
    ui::FmtFonts fonts;
};

/// A platform key as the game's key table knows it; the caller tracks the two Shift keys: `shift`
/// is the left one held, `right_shift` the right one.
ui::KeyInput to_key_input(const platform::KeyEvent& event, bool shift, bool right_shift);

} // namespace vlm::viewer
