#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/command.hpp>
#include <vlm/editor/tool_steps.hpp>

namespace vlm::editor_ui {

enum class Lang : std::uint8_t;

/// A text in both of the editor's languages.
struct TextPair {
    std::string_view de, en;
};
std::string pick_text(TextPair text, Lang lang);

/// One entry of a pick list. Panels, tools, thumbnails and script picks all read the same lists, so
/// the n-th entry a script picks is the n-th entry the panel shows.
struct Choice {
    std::int32_t value = 0;
    std::string label;
    std::string detail; ///< a short technical identifier, hidden outside expert mode
    /// What builds this choice at the reference cell of the blank map (for its picture).
    std::vector<editor::Command> commands;
    editor::CatalogueItem entry;
    bool available = true;
    std::string note;
    std::int32_t arrow = -1; ///< a corner direction 1, 3, 5 or 7 drawn over the picture; -1 none
};

struct ChoiceGroup {
    std::string title;
    std::vector<Choice> choices;
};

/// The cell every choice's commands build on, on a blank map of flat ground at level 3.
inline constexpr editor::MapCell reference_cell{11, 34};
inline constexpr int reference_level = 3;

/// A subsidiary category's name; the index itself for one outside 0..20.
std::string category_text(int index, Lang lang);
/// A building tool's name; "tool N" for an unlisted tool.
std::string tool_kind_text(int tool, Lang lang);
/// The explanation of a paintable ground kind 0..5; empty for another.
std::string ground_note(std::uint8_t kind, Lang lang);
/// The corner name of direction 1, 3, 5 or 7; empty for any other.
std::string corner_text(int direction, Lang lang);
/// The screen vector of the arrow drawn for a corner direction; (0, 0) for any other.
std::pair<float, float> arrow_vector(int direction);

Choice ground_choice(std::uint8_t kind, int stage, Lang lang);
/// Open land, farmland, forest and bought land.
std::vector<Choice> ground_choices(Lang lang, int stage);
std::vector<Choice> forest_stage_choices(Lang lang);
/// The town high-rise sprites, each built with `storeys` storeys (the two special ones with their own).
std::vector<Choice> high_rise_choices(Lang lang, int storeys);
/// Small houses and apartment blocks, then the town's high-rises (the rarer ones in expert mode).
std::vector<Choice> town_choices(Lang lang, bool expert, int storeys);
/// The four slope directions of the rail or road slope.
std::vector<Choice> slope_choices(const sim::transport::Network& network, bool road, Lang lang);
/// The raw track pieces 0..254 (255 means none and is not offered).
std::vector<Choice> track_piece_choices(Lang lang);
/// The eight station (or bus stop) types: the small kind in four rotations, then the large kind.
std::vector<Choice> station_choices(const sim::transport::Network& network, bool bus_stop, Lang lang);
/// The two directions a Super Project line may run.
std::vector<Choice> line_choices(Lang lang);
/// The two Super Projects, each with the line start that the map's start search finds.
std::vector<Choice> project_choices(const sim::transport::Network& network, Lang lang);
/// The building catalogue in five groups: the player's buildings, the town's high-rises (the
/// rarer ones only under `format_only`), factories, material piles and subsidiary entries.
std::vector<ChoiceGroup> building_choice_groups(const sim::city::City& city, bool format_only, Lang lang);
/// Tells labels that occur more than once apart by their place among their namesakes: three
/// "Hotel" become "Hotel (1)", "Hotel (2)" and "Hotel (3)".
void number_namesakes(std::vector<Choice>& choices);
/// The commands that place the item at the reference cell of the blank map.
std::vector<editor::Command> preview_commands(const editor::CatalogueItem& item,
                                              std::optional<int> level = std::nullopt);

/// The first choice holding the value; -1 when none does.
int index_of_value(const std::vector<Choice>& choices, std::int32_t value);
/// Blanks the technical detail of every choice.
void clear_details(std::vector<Choice>& choices);

} // namespace vlm::editor_ui
