// A mod's texts file is written by hand and lands in the game's windows and message boxes. Loading
// it must refuse what it cannot use, keep every accepted text showable in the game's font, and
// writing the texts into tables must never touch a record that is not there or overflow a field.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <vlm/formats/game_text.hpp>
#include <vlm/mods/mod_texts.hpp>

#include "fuzz_support.hpp"
#include "memory_layer.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = vlm::fuzz::split_input(data, size, 2);
    vlm::content::Vfs vfs;
    vfs.mount(std::make_shared<const vlm::fuzz::MemoryLayer>(
                  "base", std::map<std::string, std::vector<std::uint8_t>>{{"texts/en.json", parts[0]}}),
              3);
    for (const char* id : {"first", "second"})
        vfs.mount(std::make_shared<const vlm::fuzz::MemoryLayer>(
                      id,
                      std::map<std::string, std::vector<std::uint8_t>>{
                          {"texts/en.json", id == std::string("first") ? parts[0] : parts[1]}}),
                  3);
    auto texts = vlm::mods::ModTexts::load(vfs, "en");
    const auto check_text = [](const vlm::mods::ModText& t) {
        check(vlm::formats::game_text_to_utf8(t.game_text) == t.text);
        check(vlm::formats::utf8_to_game_text(t.text) == t.game_text);
    };
    for (const auto& [key, t] : texts.fmt)
        check_text(t);
    for (const auto& [key, t] : texts.messages) {
        check(key.first == "DIALH.TXT" || key.first == "DIALF.TXT" || key.first == "PNAME.TXT");
        check_text(t);
    }
    for (const auto& [key, t] : texts.remake)
        check(!key.empty() && key.size() <= vlm::mods::max_remake_id_bytes);
    for (const auto& [key, t] : texts.mod)
        check(!key.second.empty() && (key.first == "first" || key.first == "second"));
    // Rejections show at most 128 and 400 bytes of the file, each byte as at most four characters
    // ("\x7f"), and the length of what was cut.
    for (const auto& r : texts.rejected)
        check(r.what.size() <= 4 * 128 + 32 && r.why.size() <= 4 * 400 + 32);

    vlm::formats::R9Fmt fmt;
    fmt.windows.resize(4);
    for (auto& window : fmt.windows) {
        window.records.resize(3);
        window.records[0].code = 'B';
        window.records[0].numbers = {1, 2, 80, 4};
        window.records[0].text = "TEXT";
        window.records[0].raw = "B001,002,080,004,TEXT";
        window.records[1].code = '0';
        window.records[1].text = "AB";
        window.records[2].code = 'L';
    }
    texts.apply(fmt);
    check(fmt.windows.size() == 4);
    for (const auto& window : fmt.windows) {
        check(window.records.size() == 3 && window.records[0].text.size() <= 10 && window.records[1].text.size() <= 2);
        check(window.records[2].text.empty());
    }
    vlm::formats::MessageTable table;
    table.record_size = 12;
    table.records.resize(5);
    texts.apply("dialh.txt", table);
    check(table.records.size() == 5);
    for (const auto& record : table.records)
        check(record.text.size() <= 7);
    texts.load_messages([](std::string_view, const vlm::mods::ModText&) { return std::optional<std::string>(); });
    texts.load_remake([](std::string_view key, const vlm::mods::ModText&) {
        return key.size() % 2 ? std::optional<std::string>("odd") : std::nullopt;
    });
    for (const auto& [key, t] : texts.remake)
        check(key.size() % 2 == 0);
    return 0;
}
