/*
 * Reads the company names from BRAND.DAT, a table of fixed-size records with one zero-ended name
 * each. Missing or short data still gives a full set of names, with the unread ones empty.
 */
#include <vlm/app/brand_names.hpp>

#include <algorithm>
#include <vector>

#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

BrandNames brand_names(std::span<const std::uint8_t> data) {
    BrandNames names;
    for (std::size_t i = 0; i < brand_count; ++i) {
        const std::size_t start = i * brand_record_bytes;
        if (start >= data.size()) break;
        // The last record may be cut off, so the field is limited to the bytes left. Without a
        // zero byte the whole field is the name.
        const auto field = data.subspan(start, std::min(brand_name_bytes, data.size() - start));
        const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
        names[i].assign(field.begin(), end);
    }
    return names;
}

BrandNames load_brand_names(ui::PictureSource* pictures) {
    const std::vector<std::uint8_t> data = pictures ? pictures->data_file("BRAND.DAT") : std::vector<std::uint8_t>{};
    if (data.size() < brand_count * brand_record_bytes)
        VLM_LOG("app", warn, "BRAND.DAT has {} bytes (36 names of 9 expected); company names missing", data.size());
    BrandNames names = brand_names(data);
    for (std::size_t i = 0; i < brand_count; ++i)
        VLM_LOG("app", trace, "company {}: {}", i, log::printable(names[i]));
    return names;
}

} // namespace vlm::app
