#pragma once
#include <string>
#include <string_view>

namespace vlm::app {

/// The newspaper events of the simulation have the ids 1..149.
inline constexpr int news_id_count = 149;

/// "NEWS{:04}.256": the picture of a news id in the editions that have one per event.
std::string news_page_name(int id);
/// "NEWS{:04}.PAL".
std::string news_palette_name(int id);
/// "RE_{:03}.FLC": the animation of a news id.
std::string news_video_name(int id);
/// "RE_{:03}.256": the still that replaces the picture while the animation plays.
std::string news_still_name(int id);
/// The floppy edition's composed page "JOURNAL{}+TITRE{}+PHOTO{}.256"; three events share photo 8.
std::string news_picture_names(int id, bool journal);
/// The three numbers of a composed page name; `valid` only for exactly that form.
struct NewsPageName {
    int journal = 0;
    int title = 0;
    int photo = 0;
    bool valid = false;
};
/// "JOURNAL", "+TITRE", "+PHOTO" each followed by 1 to 4 digits, then ".256", nothing else.
NewsPageName split_news_picture_name(std::string_view name);
/// The number of the original message text of a news id; 0 for none and for ids outside 1..149.
int news_message_number(int id);
/// The short headline of a news id, German when `german`; "NEWS REPORT" for ids without one.
std::string news_headline(int id, bool german);
/// The text with its first "%s" or "%ld" (whichever comes first) replaced by `insert`.
std::string fill_placeholder(std::string_view text, std::string_view insert);

} // namespace vlm::app
