#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <vlm/sim/currency.hpp>
#include <vlm/sim/rule_catalogue.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::sim {

/// A byte view of the original program's tables addressed by data-segment offset, as the transport
/// and city table views offer it; a writable one also takes bytes.
template <typename View>
concept TableReader = requires(const View& view, int offset) {
    { view.u8(offset) } -> std::convertible_to<std::uint8_t>;
};
template <typename View>
concept TableBytes = TableReader<View> && requires(View& view, int offset, std::uint8_t byte) {
    view.set_u8(offset, byte);
};

/// Any table view, or none, as the rule set reads and writes it. Holds a pointer: the view must
/// outlive the call it is passed to.
class TableView {
public:
    TableView() = default;
    TableView(std::nullptr_t) {}
    template <TableReader View>
    TableView(const View* view)
        : view_(view),
          read_([](const void* v, int offset) { return std::uint8_t(static_cast<const View*>(v)->u8(offset)); }) {}
    template <TableBytes View>
    TableView(View* view) : TableView(static_cast<const View*>(view)) {
        writable_ = view;
        write_ = [](void* v, int offset, std::uint8_t byte) { static_cast<View*>(v)->set_u8(offset, byte); };
    }

    explicit operator bool() const { return view_ != nullptr; }
    bool writable() const { return writable_ != nullptr; }
    std::uint8_t u8(int offset) const { return read_(view_, offset); }
    void set_u8(int offset, std::uint8_t byte) const { write_(writable_, offset, byte); }

private:
    const void* view_ = nullptr;
    void* writable_ = nullptr;
    std::uint8_t (*read_)(const void*, int) = nullptr;
    void (*write_)(void*, int, std::uint8_t) = nullptr;
};

/// The effective rules of one game: one value per rule catalogue row, by row index. Built from the
/// original tables and the edition's currency, changed key by key with range checks, written back
/// into the tables, and summarised as a canonical text with a SHA-256 fingerprint.
class RuleSet {
public:
    std::vector<std::int64_t> values;
    bool exe_loaded = false; ///< both table views were given to `vanilla`

    /// The original rules: built-in defaults, the tables' values (when both views are given) and the
    /// currency's overrides.
    static RuleSet vanilla(TableView transport, TableView city, Currency currency);
    static std::string vanilla_fingerprint(TableView transport, TableView city, Currency currency);

    /// The value of a key; empty for an unknown key and for a table row the views did not give.
    std::optional<std::int64_t> get(std::string_view key) const;
    std::optional<std::int64_t> find(std::string_view key) const { return get(key); }
    /// Stores a value after checking the key, the row's range and where its value comes from; a
    /// refusal logs a warning and puts the message into `*error` when `error` is not null.
    bool set(std::string_view key, std::int64_t value, std::string* error = nullptr);
    /// The rows of the RuleParamTable::builtin table as the simulation reads them.
    RuleParams params() const;
    /// The rules text: header, one line per catalogue row and the options' active items.
    std::string text(const RuleOptions& options) const;
    /// "sha256:" and the digest of `text`.
    std::string fingerprint(const RuleOptions& options) const;
    /// Writes the table rows into the views (nothing unless `exe_loaded`). The construction price
    /// words also reach the transport view, which holds the same range.
    void apply(TableView transport, TableView city) const;
    /// The keys whose values differ from the other set's, in catalogue order.
    std::vector<std::string> changed_keys(const RuleSet& other) const;
};

/// Reads a table row's value from a view, by the row's type.
std::int64_t read_table_value(const RuleParamInfo& row, const TableView& view);
/// Writes a table row's value into a view; a "bits" row keeps the other bits of its byte.
void write_table_value(const RuleParamInfo& row, const TableView& view, std::int64_t value);

} // namespace vlm::sim
