#pragma once
#include <string>

#include <gtest/gtest.h>

#include <vlm/save/json.hpp>

namespace vlm::test {

/// What the value's text is at depth 0 and as the member of an object, compact and pretty.
template <typename Record>
void expect_text_as_dumped(const Record& record, const std::string& what) {
    const save::Json value = record.to_json();
    for (const bool pretty : {false, true}) {
        std::string text;
        record.append_json(text, pretty);
        EXPECT_EQ(text + (pretty ? "\n" : ""), value.dump(pretty)) << what << " pretty " << pretty;
        save::Json document = save::Json::object();
        document.set("member", value);
        std::string member = pretty ? "{\n  \"member\": " : "{\"member\":";
        record.append_json(member, pretty, 1);
        member += pretty ? "\n}\n" : "}";
        EXPECT_EQ(member, document.dump(pretty)) << what << " pretty " << pretty;
    }
}

} // namespace vlm::test
