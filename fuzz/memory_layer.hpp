// A content layer held in memory, for the fuzz programs that mount fuzzed files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/content/sized_layer.hpp>

namespace vlm::fuzz {

class MemoryLayer final : public content::SizedLayer {
public:
    MemoryLayer(std::string id, std::map<std::string, std::vector<std::uint8_t>> files)
        : id_(std::move(id)), label_("fuzz " + id_), files_(std::move(files)) {
        for (const auto& entry : files_)
            names_.push_back(entry.first);
    }
    const std::string& id() const override { return id_; }
    const std::string& label() const override { return label_; }
    const std::vector<std::string>& files() const override { return names_; }
    std::optional<std::string> read(std::string_view name, std::vector<std::uint8_t>& out) const override {
        const auto it = files_.find(std::string(name));
        if (it == files_.end()) return "no such file";
        out = it->second;
        return std::nullopt;
    }
    std::optional<std::uint64_t> file_size(std::string_view name) const override {
        const auto it = files_.find(std::string(name));
        if (it == files_.end()) return std::nullopt;
        return it->second.size();
    }

private:
    std::string id_, label_;
    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::vector<std::string> names_;
};

/// The input cut into `count` pieces at the bytes 0xFF 0x00 (the rest of the input in the last).
inline std::vector<std::vector<std::uint8_t>> split_input(const std::uint8_t* data, std::size_t size,
                                                          std::size_t count) {
    std::vector<std::vector<std::uint8_t>> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (parts.size() < count && i + 1 < size && data[i] == 0xFF && data[i + 1] == 0x00) {
            parts.emplace_back();
            ++i;
            continue;
        }
        parts.back().push_back(data[i]);
    }
    parts.resize(count);
    return parts;
}

} // namespace vlm::fuzz
