#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/save/json.hpp>

namespace vlm::save {

/// A bad entry as messages quote it: compact JSON in printable form, cut after 200 bytes.
std::string entry_text(const Json& value);

/// The text of a string value; empty for every other kind.
const std::string& string_or_empty(const Json* value);

/// The problems one reader of a sidecar member notes: each is logged as a warning with the
/// reader's prefix and kept in `problems` (when given). A document can hold millions of bad
/// entries, so after `max_notes` one closing note says that the rest is not listed.
class Notes {
public:
    static constexpr std::size_t max_notes = 1000;

    Notes(std::string_view prefix, std::vector<std::string>* problems) : prefix_(prefix), problems_(problems) {}
    void operator()(std::string text);

private:
    std::string_view prefix_;
    std::vector<std::string>* problems_;
    std::size_t count_ = 0;
};

} // namespace vlm::save
