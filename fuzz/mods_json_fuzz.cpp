// Every JSON file of a mod package goes through the mods' reader. A document that parses must be
// written back to a text that parses to the same tree, numbers compared by value (a real of
// integral value comes back as an integer), and a brief text never exceeds its cut.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/mods/json.hpp>

#include "fuzz_support.hpp"

namespace {

using vlm::fuzz::check;
using vlm::mods::json::Kind;
using vlm::mods::json::Value;

bool is_number(const Value& v) {
    return v.kind == Kind::integer || v.kind == Kind::real;
}

double number_of(const Value& v) {
    return v.kind == Kind::integer ? static_cast<double>(v.integer) : v.real;
}

bool same(const Value& a, const Value& b) {
    if (is_number(a) && is_number(b)) {
        if (a.kind == Kind::integer && b.kind == Kind::integer) return a.integer == b.integer;
        return number_of(a) == number_of(b);
    }
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Kind::boolean:
        return a.boolean == b.boolean;
    case Kind::string:
        return a.text == b.text;
    case Kind::array:
        if (a.items.size() != b.items.size()) return false;
        for (std::size_t i = 0; i < a.items.size(); ++i)
            if (!same(a.items[i], b.items[i])) return false;
        return true;
    case Kind::object:
        if (a.members.size() != b.members.size()) return false;
        for (std::size_t i = 0; i < a.members.size(); ++i)
            if (a.members[i].first != b.members[i].first || !same(a.members[i].second, b.members[i].second))
                return false;
        return true;
    default:
        return true;
    }
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = vlm::mods::json::parse(text);
    check(result.value.has_value() == result.error.empty());
    if (!result.value) {
        check(result.error.starts_with("line "));
        return 0;
    }
    std::string written;
    result.value->write(written, static_cast<std::size_t>(-1));
    const auto again = vlm::mods::json::parse(written);
    check(again.value.has_value());
    check(same(*result.value, *again.value));
    for (const std::size_t max : {0, 1, 10, 80}) {
        const auto shown = vlm::mods::json::brief(*result.value, max);
        check(shown.size() <= max + 3);
    }
    return 0;
}
