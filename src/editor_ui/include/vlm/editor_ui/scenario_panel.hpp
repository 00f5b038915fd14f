#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vlm/editor/command.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/scenario.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/save/new_game.hpp>

namespace vlm::editor_ui {

enum class Lang : std::uint8_t;

/// How a new game on the map starts: what the scenario panel edits.
struct ScenarioValues {
    struct View {
        std::int32_t x = 0, y = 0, zoom = 1, level = 15;
        bool operator==(const View&) const = default;
    };
    struct Loan {
        std::int32_t amount = 0; ///< units of 10 DM; 0 no loan
        std::int32_t rate = 0;   ///< percent per year
        std::int32_t year = 1, month = 4, day = 1;
        bool operator==(const Loan&) const = default;
    };
    std::string name; ///< UTF-8, converted from the game's code page
    std::int32_t profile = 1;
    std::array<View, 2> views{};
    std::array<Loan, 5> loans{};
    std::int32_t stammkapital = 0; ///< units of 10 DM
    std::int32_t economy_index = 100;
    editor::RemakeOnly remake_only;
    bool operator==(const ScenarioValues&) const = default;
};

/// What "Apply" hands to the shell: the commands of the changed values, in a fixed order, and the
/// remake-only values when they changed.
struct ScenarioEdit {
    std::vector<editor::Command> commands;
    std::optional<editor::RemakeOnly> remake_only;
};

/// Whether the map name field takes the typed character: printable ASCII, and above it every
/// character that the name's conversion gives a game code (the umlauts, sharp s, the inverted
/// marks, per mille, the triangle). `SetMapName` stores small letters as capitals and refuses on
/// "Apply" a name with a character the game font lacks (such as "~").
bool map_name_character(unsigned character);
/// The name field's text (UTF-8) as the working copy takes it: cut to the 16 characters the map's
/// file holds, whatever the characters are.
std::string typed_map_name(std::string text);

/// The start cash that checking "Start cash" proposes: what the original game starts every game with.
inline constexpr std::int32_t original_start_cash = 12'500'000;

/// The scenario tool's panel. It edits a working copy of the map's start values and changes
/// nothing until "Apply"; the copy follows the document whenever its files or map information
/// change, so an applied edit, an undo or another map discards what was not applied.
class ScenarioPanel {
public:
    /// Draws the panel; an edit in the frame "Apply" was pressed in. Nothing without a document.
    std::optional<ScenarioEdit> ui_map_settings(Lang lang, const editor::Document* document,
                                                std::optional<render::Point> camera, bool expert);
    /// Reads the working copy from the document anew (also "Discard").
    void load(const editor::Document& document);
    /// The working copy differs from the document's values.
    bool changed() const { return !(edited_ == base_); }
    const ScenarioValues& base() const { return base_; }
    ScenarioValues& edited() { return edited_; }

    static ScenarioValues read_values(const editor::Document& document);
    /// One command per changed group: name, profile, view 1, view 2, each loan, Stammkapital,
    /// economy index; the remake-only values when they differ.
    static ScenarioEdit make_edit(const ScenarioValues& base, const ScenarioValues& edited);
    /// "{rate} % per year, due {month}/{day} in year {year}"; empty for a loan of amount 0.
    static std::string loan_text(const ScenarioValues::Loan& loan, Lang lang);
    /// The city whose map a profile plays like; empty outside 1..10.
    static std::string profile_name(std::int32_t profile, Lang lang);
    /// The scenario's shares and news as sentences.
    static std::vector<std::string> scenario_lines(const save::ScenarioInfo& info, Lang lang);
    /// A plain-mode amount typed in DM, as the loan keeps it: held in 0..1,000,000,000 DM, in units
    /// of 10 DM.
    static std::int32_t loan_amount_from_dm(std::int64_t dm);
    /// The view's top-left cell taken from the camera, held on the map.
    static ScenarioValues::View view_at(ScenarioValues::View view, render::Point camera);

private:
    ScenarioValues base_;
    ScenarioValues edited_;
    std::string loaded_hash_;
    std::string loaded_info_;
    /// The name as UTF-8: 16 characters of the game's code page take up to 32 bytes.
    char name_buffer_[4 * 16 + 1] = {}; ///< 16 characters of up to 4 bytes each
    char description_de_buffer_[512] = {};
    char description_en_buffer_[512] = {};
};

} // namespace vlm::editor_ui
