#pragma once
#include <string_view>
#include <vector>

namespace vlm::app {

/// One row of the rule label and description table, in UTF-8. The English description of a
/// switch option holds only its "ORIGINAL:" paragraph; the change paragraph is the option
/// table's own description.
struct RuleText {
    std::string_view key;
    std::string_view german_label;
    std::string_view english_label;
    std::string_view german_description;
    std::string_view english_description;
};

const RuleText* find_rule_text(std::string_view key);
std::vector<std::string_view> rule_text_keys();

} // namespace vlm::app
