// Commands reach the simulation as a name and named fields from command lists, replays and mods.
// The input spells such a field list: its first byte picks a known command name (or, past the
// known ones, takes the name from the input), then each field is a byte that picks one of the
// command's own field names (or takes a name from the input) and eight bytes of value. A command
// that is built must give back the same command from its own fields and describe itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vlm/sim/commands/text_form.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::sim::cmd;
using vlm::fuzz::check;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool empty() const { return at_ >= bytes_.size(); }
    std::uint8_t byte() { return empty() ? 0 : bytes_[at_++]; }
    std::int64_t value() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= std::uint64_t{byte()} << (8 * i);
        std::int64_t out;
        std::memcpy(&out, &bits, sizeof out);
        return out;
    }
    /// A length byte, then that many bytes.
    std::string text() {
        std::string out(byte() % 24, '\0');
        for (char& c : out)
            c = static_cast<char>(byte());
        return out;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The name bytes come back from the words they are packed in, cut at the capacity.
void check_names(std::string_view text) {
    check(name_text(make_name(text)) == text.substr(0, 17));
    check(name_text(make_set_name(1, text)) == text.substr(0, 16));
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(std::span<const std::uint8_t>(data, size));
    static const std::vector<std::string_view> names = command_names();

    Fields fields;
    const std::size_t pick = in.byte();
    fields.name = pick < names.size() ? std::string(names[pick]) : in.text();
    // A known command's own field names, so that most inputs get past the name checks.
    std::vector<std::string> own;
    if (pick < names.size()) {
        std::string unused;
        for (const Field& field : fields_of(*from_fields({fields.name, {}}, unused)).fields)
            own.push_back(field.name);
    }
    while (!in.empty() && fields.fields.size() < 16) {
        const std::size_t which = in.byte();
        Field field;
        // The top bytes name fields the command does not have.
        field.name = which < 0xF0 && !own.empty() ? own[which % own.size()] : in.text();
        field.value = in.value();
        fields.fields.push_back(std::move(field));
    }

    std::string error;
    const auto command = from_fields(fields, error);
    check(command.has_value() == error.empty());
    if (command) {
        check(name_of(*command) == fields.name);
        const Fields back = fields_of(*command);
        check(back.name == fields.name);
        std::string again;
        check(from_fields(back, again) == command);
        // Later entries win: each field the input named holds its last value.
        for (const Field& given : fields.fields) {
            std::int64_t last = given.value;
            for (const Field& other : fields.fields)
                if (other.name == given.name) last = other.value;
            bool found = false;
            for (const Field& kept : back.fields)
                if (kept.name == given.name) found = kept.value == last;
            check(found);
        }
        check(describe(*command).rfind(fields.name, 0) == 0);
        if (const auto* named = std::get_if<SetName>(&*command)) check(name_text(*named).size() <= 16);
    }
    check_names(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
