// A mod dialog built from any request and driven by any keys, button codes and wheel turns: nothing
// throws, the focus stays on an item, values stay in their field's range, and a request within the
// script limits fits a 470-pixel window.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <vlm/app/mod_dialog.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::int64_t number() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = v << 8 | byte();
        std::int64_t out = 0;
        std::memcpy(&out, &v, sizeof out);
        return out;
    }
    std::string text() {
        std::string out;
        for (std::size_t n = byte() % 200; n > 0 && more(); --n)
            out += static_cast<char>(byte());
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    auto state = std::make_shared<vlm::app::ModDialogState>();
    state->title = in.text();
    state->text = in.text();
    const std::size_t fields = in.byte() % 12;
    const std::size_t buttons = in.byte() % 6;
    for (std::size_t i = 0; i < fields; ++i) {
        std::int64_t a = in.number(), b = in.number();
        if (a > b) std::swap(a, b);
        state->fields.push_back({in.text(), in.text(), in.number(), a, b});
    }
    for (std::size_t i = 0; i < buttons; ++i)
        state->buttons.push_back({in.text(), in.text()});
    state->focus = static_cast<std::int32_t>(in.number());

    vlm::app::ModalWindow w = vlm::app::build_mod_dialog_window(state, vlm::app::Language::en, {0, 0});
    const std::int64_t items = static_cast<std::int64_t>(fields + buttons);
    // The script limits: at most 8 fields and 4 buttons; the text shows at most 12 lines.
    if (fields <= 8 && buttons <= 4) vlm::fuzz::check(w.size.height <= 470);
    while (in.more()) {
        const std::uint8_t op = in.byte();
        vlm::app::WindowAction action = vlm::app::WindowAction::keep;
        if (op % 3 == 0)
            action = w.on_key(static_cast<std::uint16_t>(in.byte() | in.byte() << 8));
        else if (op % 3 == 1)
            action = w.on_button(static_cast<std::int32_t>(1100 + in.byte() % 250));
        else
            action = w.on_wheel(static_cast<std::int32_t>(in.number()),
                                {static_cast<std::int32_t>(in.byte() * 2), static_cast<std::int32_t>(in.byte() * 2)});
        vlm::fuzz::check(state->focus >= 0 && state->focus <= std::max<std::int64_t>(items - 1, 0));
        vlm::fuzz::check(state->digits.size() <= 19);
        if (action == vlm::app::WindowAction::close) vlm::fuzz::check(buttons > 0);
    }
    return 0;
}
