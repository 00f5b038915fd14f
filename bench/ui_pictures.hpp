/*
 * Serves pictures to the desktop from a map that each benchmark fills itself.
 */
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/indexed_image.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::bench {

/// The interface benchmarks' pictures, held in memory by name.
class MemoryPictures : public ui::PictureSource {
public:
    std::map<std::string, formats::IndexedImage, std::less<>> pictures;
    // The pointer leads into the map and holds until that entry is erased; an unknown name gives
    // nullptr.
    const formats::IndexedImage* picture(std::string_view name) override {
        const auto found = pictures.find(name);
        return found == pictures.end() ? nullptr : &found->second;
    }
    std::vector<std::uint8_t> data_file(std::string_view) override { return {}; }
};

} // namespace vlm::bench
