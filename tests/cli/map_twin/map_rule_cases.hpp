#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "../map_file_bytes.hpp"

namespace vlm::cli::test {

/// The map a case changes: a new blank map as `map edit --blank --profile 3` writes it ("BLANK"), or
/// the generators' twin map with its rail and road loops ("TWIN").
enum class RuleBase { blank, twin };

/// The smallest change of a map that breaks one validator rule, and the report `map validate` gives
/// of the changed copy "D".
struct MapRuleCase {
    std::string_view rule;
    std::function<void(const MapFiles&)> plant;
    std::vector<std::string> lines; ///< every line of the report on the changed copy "D"
    bool exe = false;               ///< validated with the program file's tables
    RuleBase base = RuleBase::blank;
};

/// One case or more per rule of the validator, in the rule table's order.
const std::vector<MapRuleCase>& map_rule_cases();

/// The rules that no map folder can make `map validate` report, with why.
const std::map<std::string_view, std::string_view>& rules_never_reported();

/// Writes the twin map as "TWIN" into `dir`, beside the "BLANK" that the caller made there.
void write_rule_bases(const std::filesystem::path& dir);

/// The case's base map copied from `dir` to `dir`/"D" and changed there.
void plant_rule_case(const MapRuleCase& c, const std::filesystem::path& dir);

} // namespace vlm::cli::test
