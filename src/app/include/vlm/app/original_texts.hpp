#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/language.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/formats/message_table.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/ui/clock_names.hpp>
#include <vlm/viewer/data_set.hpp>

namespace vlm::app {

/// The original windows' texts in the language the imported data is not in: from a second
/// imported edition, or built-in English labels written into the German windows. Texts are in the
/// game character set.
struct OriginalTexts {
    Language language = Language::en;
    bool own_labels = false;
    std::string edition; ///< empty for the built-in labels
    /// Exactly the data's windows in the data's order, each replaced or kept as imported.
    formats::R9Fmt windows;
    std::optional<formats::MessageTable> dialh; ///< empty: the data's own table stays
    std::optional<formats::MessageTable> pname;
    std::optional<ui::ClockNames> clock_names;
    std::vector<bool> translated; ///< one flag per window: its texts are in `language`
};

/// One built-in English label: which record of which window it replaces, and the record code it
/// expects there.
struct OwnLabel {
    std::uint16_t window = 0;
    std::uint16_t record = 0;
    char code = 0;
    std::string_view label; ///< UTF-8
};

/// The other language's texts from the first imported edition of that language that can be read;
/// for German data without one, the built-in English labels; for English data without one, none.
/// An edition's clock names come from its program file when that is of one of `builds`.
std::optional<OriginalTexts> load_other_texts(const viewer::DataSet& data, Language data_language,
                                              const formats::R9Fmt& data_windows,
                                              const formats::MessageTable& data_dialh,
                                              const formats::MessageTable& data_pname,
                                              std::span<const formats::ExeBuild> builds);

/// Merges one edition's windows wherever their layout equals the data's, and its message tables
/// where they match the data's in record size and count.
OriginalTexts texts_from_edition(Language language, std::string edition, const formats::R9Fmt& data_windows,
                                 const formats::R9Fmt& edition_windows, const formats::MessageTable& data_dialh,
                                 std::optional<formats::MessageTable> edition_dialh,
                                 const formats::MessageTable& data_pname,
                                 std::optional<formats::MessageTable> edition_pname);

/// English texts from the German windows and the built-in labels; a window where one label does
/// not fit stays German as a whole.
OriginalTexts own_english_labels(const formats::R9Fmt& data_windows);

/// "own labels" or "edition".
std::string_view texts_source_name(bool own_labels);
std::size_t translated_count(const OriginalTexts& texts);

} // namespace vlm::app
