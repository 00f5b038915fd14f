#pragma once
// A content layer held in memory for the tests: it tells each file's size before a read, may claim
// other sizes than the bytes it holds, and notes what was read.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/content/sized_layer.hpp>

namespace vlm::test {

class MemoryLayer final : public content::SizedLayer {
public:
    using Bytes = std::vector<std::uint8_t>;
    /// The files in the order of the map; the label is "L" followed by the id.
    MemoryLayer(std::string id, std::map<std::string, Bytes> files) : id_(std::move(id)), label_("L" + id_) {
        for (auto& [name, bytes] : files) {
            names_.push_back(name);
            files_.emplace(name, std::move(bytes));
        }
    }
    const std::string& id() const override { return id_; }
    const std::string& label() const override { return label_; }
    const std::vector<std::string>& files() const override { return names_; }
    std::optional<std::string> read(std::string_view name, Bytes& out) const override {
        ++reads;
        read_names.emplace_back(name);
        const auto it = files_.find(std::string(name));
        if (it == files_.end()) return "no such file";
        out = it->second;
        return std::nullopt;
    }
    std::optional<std::uint64_t> file_size(std::string_view name) const override {
        const auto it = files_.find(std::string(name));
        if (it == files_.end()) return std::nullopt;
        if (const auto claimed = claimed_sizes.find(it->first); claimed != claimed_sizes.end()) return claimed->second;
        return claimed_size.value_or(it->second.size());
    }

    mutable int reads = 0;
    mutable std::vector<std::string> read_names;
    /// The size every file claims, unless `claimed_sizes` names one for it.
    std::optional<std::uint64_t> claimed_size;
    std::map<std::string, std::uint64_t> claimed_sizes;

private:
    std::string id_, label_;
    std::vector<std::string> names_;
    std::map<std::string, Bytes> files_;
};

} // namespace vlm::test
