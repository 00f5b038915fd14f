/*
 * Turns a news id into the file names of its pictures, palette and clip, a message number and a
 * headline in German or English. The name builders only format the id and check no range, while
 * the two table lookups answer an unknown id with 0 or a general headline. split_news_picture_name
 * takes apart what news_picture_names puts together, and fill_placeholder sets one value into a
 * message text. Nothing here keeps state between calls.
 */
#include <vlm/app/news.hpp>

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace vlm::app {

namespace {

// clang-format off
constexpr std::array<std::uint8_t, news_id_count> message_numbers = {
    149, 149, 141, 141, 151,   0, 159,   0, 161, 144,
    144, 145, 146, 160, 160, 160, 158, 158, 158,   0,
      0,   0,   0, 157, 160, 157, 158, 158, 160, 168,
    168, 160, 160, 158, 147, 147, 147, 162, 147, 154,
    143, 152, 160,   0, 157, 142, 158,   0, 163, 160,
    156, 157, 150, 164,   0,   0, 147,   0, 165,   0,
    147,   0,   0, 150,   0, 154, 141, 155, 147, 142,
      0, 158,   0, 147,   0, 153, 151, 157, 143, 148,
    148, 157, 147, 142, 157, 157, 141, 159,   0, 157,
    148, 148, 153, 157, 153,   0, 151, 147,   0, 157,
    147, 157, 157, 157, 166, 167, 147, 157,   0, 147,
    157,   0, 160, 160,   0, 160,   0, 158, 143, 143,
    142,   0, 169, 166, 167, 147, 158, 158, 147, 157,
    147, 147, 161,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,
};

// The id is stored in the row because the table has gaps; a row's position means nothing.
struct Headline {
    int id;
    std::string_view german;
    std::string_view english;
};

// Umlauts are spelled as two letters here (GEPRUEFT), so the rows are plain ASCII. An id without a
// row gets the general headline from news_headline.
constexpr Headline headlines[] = {
    {  6, "WINTEREINBRUCH",                "WINTER ARRIVES"},
    {  8, "MEHRHEIT ERWORBEN",             "MAJORITY STAKE ACQUIRED"},
    { 14, "FINANZEN WERDEN GEPRUEFT",      "FINANCES UNDER AUDIT"},
    { 15, "INSIDERVERDACHT",               "INSIDER TRADING SUSPICION"},
    { 16, "DIREKTOREN VOR GERICHT",        "DIRECTORS ON TRIAL"},
    { 20, "KORRUPTIONSERMITTLUNG",         "CORRUPTION INVESTIGATION"},
    { 21, "GEHEIME ABSPRACHE MIT RIVALEN", "SECRET DEAL WITH RIVALS"},
    { 22, "KONKURSGERUECHTE",              "BANKRUPTCY RUMOURS"},
    { 23, "UEBERNAHME DURCH EIN KONZERN",  "TAKEOVER BY A CORPORATION"},
    { 25, "DIREKTOREN VERURTEILT",         "DIRECTORS CONVICTED"},
    { 29, "BOERSENAUFSICHT ERMITTELT",     "EXCHANGE WATCHDOG PROBE"},
    { 32, "BANK GESCHLOSSEN",              "BANK CLOSED"},
    { 33, "RUECKTRITT DER NUMMER 2",       "NUMBER 2 RESIGNS"},
    { 43, "TODESFALL IM KONZERN",          "DEATH OF A KEY MEMBER"},
    { 44, "OLYMPIA-AUFTRAG",               "OLYMPICS CONTRACT"},
    { 48, "AKTIENKURSE STEIGEN",           "SHARE PRICES RISE"},
    { 50, "UNERWARTETE SCHULDEN",          "UNEXPECTED DEBT"},
    { 55, "FROHE WEIHNACHTEN",             "MERRY CHRISTMAS"},
    { 56, "R-IX-KURS SPRINGT",             "R IX SHARE PRICE SURGES"},
    { 58, "ZIEL ERREICHT",                 "GOAL REACHED"},
    { 60, "STEUERTERMIN",                  "TAX DEADLINE"},
    { 62, "VERKEHRSCHAOS",                 "TRAFFIC CHAOS"},
    { 63, "ALLE KURSE STEIGEN",            "ALL SHARE PRICES RISE"},
    { 65, "ZINSEN STEIGEN",                "INTEREST RATES RISE"},
    { 71, "GOLF-MODEWELLE",                "GOLF CRAZE"},
    { 73, "KURSSPRUNG BEI DREI FIRMEN",    "THREE SHARES JUMP"},
    { 89, "OLYMPIA-ERFOLG",                "OLYMPICS SUCCESS"},
    { 96, "SKI-WM IN DER STADT",           "SKI WORLD CHAMPIONSHIP IN TOWN"},
    { 99, "UNERWARTETE EINNAHME",          "UNEXPECTED INCOME"},
    {113, "RUECKTRITT DER NUMMER 3",       "NUMBER 3 RESIGNS"},
    {114, "RUECKTRITT DER NUMMER 4",       "NUMBER 4 RESIGNS"},
    {115, "PROSIT NEUJAHR",                "HAPPY NEW YEAR"},
    {116, "SCHWERE VERLUSTE",              "HEAVY LOSSES"},
    {117, "WIRTSCHAFT IN DER KRISE",       "ECONOMY STILL IN CRISIS"},
    {122, "UNERWARTETE AUSGABE",           "UNEXPECTED EXPENSE"},
};
// clang-format on

// The sector boom ids share one headline.
constexpr int first_boom_id = 133;

} // namespace

// Pads to four digits: id 7 gives NEWS0007.256.
std::string news_page_name(int id) {
    return fmt::format("NEWS{:04}.256", id);
}

std::string news_palette_name(int id) {
    return fmt::format("NEWS{:04}.PAL", id);
}

// Clips and stills pad to three digits, not four: id 7 gives RE_007.FLC.
std::string news_video_name(int id) {
    return fmt::format("RE_{:03}.FLC", id);
}

std::string news_still_name(int id) {
    return fmt::format("RE_{:03}.256", id);
}

std::string news_picture_names(int id, bool journal) {
    // Three ids borrow photo 8 but keep their own title: id 26 outside the journal gives
    // JOURNAL0+TITRE26+PHOTO8.256. The id can therefore be read back from the title part, not from
    // the photo.
    const int photo = (id == 26 || id == 58 || id == 121) ? 8 : id;
    return fmt::format("JOURNAL{}+TITRE{}+PHOTO{}.256", journal ? 1 : 0, id, photo);
}

// The result is either complete and valid or entirely default.
NewsPageName split_news_picture_name(std::string_view name) {
    NewsPageName page;
    // Reads `word` and then 1 to 4 digits into `value`.
    const auto part = [&name](std::string_view word, int& value) {
        // name is captured by reference, so each successful step eats its part from the front and
        // the next call continues behind it. The parts must be asked for in the order they are
        // written.
        if (!name.starts_with(word)) return false;
        name.remove_prefix(word.size());
        std::size_t digits = 0;
        value = 0;
        // Counts the whole run of digits but adds up only the first four, so a long run cannot
        // overflow value; the length test below then rejects it.
        for (; digits < name.size() && name[digits] >= '0' && name[digits] <= '9'; ++digits)
            if (digits < 4) value = value * 10 + (name[digits] - '0');
        name.remove_prefix(digits);
        return digits >= 1 && digits <= 4;
    };
    // The remainder must be exactly the extension, so extra text after it makes the name invalid.
    if (part("JOURNAL", page.journal) && part("+TITRE", page.title) && part("+PHOTO", page.photo) && name == ".256")
        page.valid = true;
    // Drops numbers already read when a later part fails, as in JOURNAL1+TITRE12 without a photo.
    if (!page.valid) page = NewsPageName{};
    return page;
}

int news_message_number(int id) {
    // Ids count from 1, so id 3 reads entry 2, which is 141. Some ids inside the range also hold 0
    // in the table, so 0 does not prove that the id is out of range.
    if (id < 1 || id > news_id_count) return 0;
    return message_numbers[static_cast<std::size_t>(id - 1)];
}

std::string news_headline(int id, bool german) {
    // Tested before the table scan; the boom range runs up to the last id.
    if (id >= first_boom_id && id <= news_id_count) return german ? "BRANCHENBOOM" : "SECTOR BOOM";
    for (const Headline& row : headlines)
        if (row.id == id) return std::string(german ? row.german : row.english);
    return german ? "ZEITUNGSMELDUNG" : "NEWS REPORT";
}

// Replaces only the first placeholder, %s or %ld; later ones stay in the text, and the inserted
// words are not searched.
std::string fill_placeholder(std::string_view text, std::string_view insert) {
    const std::size_t s = text.size() >= 2 ? text.find("%s") : std::string_view::npos;
    const std::size_t ld = text.size() >= 3 ? text.find("%ld") : std::string_view::npos;
    if (s == std::string_view::npos && ld == std::string_view::npos) return std::string(text);
    // npos is the largest size_t, so this comparison also picks the right one when only one of the
    // two was found.
    const bool long_one = ld < s;
    const std::size_t at = long_one ? ld : s;
    std::string out(text.substr(0, at));
    out += insert;
    out += text.substr(at + (long_one ? 3 : 2));
    return out;
}

} // namespace vlm::app
