#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/game_script.hpp>
#include <vlm/formats/json.hpp>

namespace vlm::app {

/// Reads one step's keys: each key asked for is noted, and only the first key error is kept.
class StepFields {
public:
    using Kind = formats::Json::Kind;

    explicit StepFields(const formats::Json& object) : object_(&object) { asked_.emplace_back("do"); }

    /// The member when it has the kind; one of another kind records "has the wrong type", a
    /// missing required one "is missing". Without a kind the key is only noted.
    const formats::Json* get(std::string_view key, std::optional<Kind> kind, bool required = false);
    /// A JSON number written as an optional minus and decimal digits within 64 bits; a fraction,
    /// an exponent or more digits record "is not a whole number". Nothing when the key is absent,
    /// of another kind or not whole.
    std::optional<std::int64_t> integer(std::string_view key, bool required = false);
    std::optional<bool> flag(std::string_view key);
    std::optional<std::string> text(std::string_view key, bool required = false);
    /// The recorded error, else "unknown field" for the first member never asked for.
    std::string check_keys() const;
    bool has(std::string_view key) const { return object_->find(key) != nullptr; }
    const formats::Json& object() const { return *object_; }

    std::string error;

private:
    void note(std::string error_text);

    const formats::Json* object_;
    std::vector<std::string> asked_;
};

/// The steps, with the runner's private state at hand.
struct ScriptSteps {
    static std::string pointer_step(GameScriptRunner& r, StepFields& f, std::string_view verb, bool cells);
    static std::string key_step(GameScriptRunner& r, StepFields& f);
    static std::string wheel_step(GameScriptRunner& r, StepFields& f);
    static std::string control_step(GameScriptRunner& r, StepFields& f, std::string_view verb);
    static std::string query_step(GameScriptRunner& r, StepFields& f);
    static std::string expect_step(GameScriptRunner& r, StepFields& f);
};

/// The date key of the running game's date: (year x 256 + month) x 256 + day.
std::int64_t script_date_key(const GameApp& game);

} // namespace vlm::app
