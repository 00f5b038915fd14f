#pragma once
// Texts that the program writes into a window, played in the languages a player may meet.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/original_texts.hpp>

#include "pointer_play.hpp"

namespace vlm::test {

class WindowLanguagePlay : public PointerPlayFixture {
protected:
    /// Named parts of the screen as a player sees them, each as its pixels.
    using ShownParts = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;
    /// Texts that a window writes into itself read in that window's language: under German texts,
    /// under English chosen over German window texts (the same as German) and under English texts
    /// of the windows `translated`. `shown` starts a game with the settings it is given and reads the parts.
    void expect_in_window_language(std::span<const render::Size> sizes, std::span<const std::uint32_t> translated,
                                   const std::function<ShownParts(render::Size, app::Settings)>& shown) {
        const std::optional<app::OriginalTexts> kept = data_->other_texts;
        const auto read = [&](render::Size size, std::optional<app::Language> chosen, bool windows_in_english) {
            app::OriginalTexts english;
            english.own_labels = true;
            english.windows = data_->assets.fmt;
            english.translated.assign(data_->assets.fmt.windows.size(), false);
            for (const std::uint32_t w : translated)
                english.translated[w] = windows_in_english;
            data_->other_texts = chosen ? std::optional<app::OriginalTexts>(english) : kept;
            app::Settings settings = first_start();
            settings.language = chosen;
            ShownParts parts = shown(size, settings);
            const app::Language expected = windows_in_english ? app::Language::en : app::Language::de;
            for (const std::uint32_t w : translated)
                EXPECT_EQ(game->window_context()->text_language(w), expected) << "window " << w;
            return parts;
        };
        for (const render::Size size : sizes) {
            SCOPED_TRACE(fmt::format("{}x{} window", size.width, size.height));
            const ShownParts german = read(size, std::nullopt, false);
            const ShownParts german_windows = read(size, app::Language::en, false);
            const ShownParts english = read(size, app::Language::en, true);
            ASSERT_EQ(german.size(), english.size());
            ASSERT_EQ(german.size(), german_windows.size());
            for (std::size_t i = 0; i < german.size(); ++i) {
                EXPECT_EQ(german_windows[i].second, german[i].second) << german[i].first << " as the German window's";
                EXPECT_NE(english[i].second, german[i].second) << german[i].first << " in English";
            }
        }
        data_->other_texts = kept;
    }
};

} // namespace vlm::test
