/*
 * Keeps a stack of named scopes for each thread, with a source location and an optional formatted
 * message per entry, and prints these stacks as text. Entering a scope fills the slot at the
 * current depth and then raises the depth; leaving lowers it, so enter and exit must pair up on
 * the same thread. The first scope on a thread creates its table and tries to claim a registry
 * entry, through which a report on another thread can find it. Only the owning thread changes a
 * table's depth, while readers load it with acquire before looking at slots.
 */
#include <vlm/core/log.hpp>

#include "crash_internal.hpp"

#include <cstring>
#include <iterator>

namespace vlm::log {

// A null entry is free. Threads claim and release entries by compare-exchange, so no lock is
// needed.
std::atomic<ScopeTable*> scope_registry[scope_registry_size];

namespace {

// Leaves one byte of the slot's message array for the terminator.
constexpr std::size_t message_capacity = sizeof(ScopeSlot::message) - 1;

// Stays null until the thread enters its first scope; the reading functions test it directly, so
// they never create a table.
thread_local ScopeTable* t_table = nullptr;
thread_local bool t_ended = false;

// The thread's table lives in its thread-local storage; the holder's destructor is the
// thread-exit step that takes the table out of the registry. A thread that records scopes
// also gets an alternate signal stack, so that its scopes reach a report after a stack overflow.
struct TableHolder {
    ScopeTable table;

    TableHolder() {
        table.thread_id = current_thread_id();
        crash::detail::ensure_signal_stack();
        for (auto& entry : scope_registry) {
            // Reset on each pass, because a failed exchange overwrites it with the value it found.
            // If no entry is free, the table still works for its own thread but other threads'
            // reports can't reach it.
            ScopeTable* expected = nullptr;
            if (entry.compare_exchange_strong(expected, &table)) break;
        }
    }

    ~TableHolder() {
        for (auto& entry : scope_registry) {
            ScopeTable* expected = &table;
            if (entry.compare_exchange_strong(expected, nullptr)) break;
        }
        // Thread-local destructors that run later may still enter scopes; with these two set, such
        // calls get no table instead of the destroyed one.
        t_table = nullptr;
        t_ended = true;
        crash::detail::release_signal_stack();
    }
};

// Returns null once the thread's holder has been destroyed. Otherwise the first call constructs
// the holder, and later calls take the cached pointer.
ScopeTable* calling_table() noexcept {
    if (t_table) return t_table;
    if (t_ended) return nullptr;
    thread_local TableHolder holder;
    t_table = &holder.table;
    return t_table;
}

// Reads at most bound characters, so text without a terminator can't run on; null gives an empty
// view.
std::string_view bounded(const char* text, std::size_t bound) {
    if (!text) return {};
    return {text, ::strnlen(text, bound)};
}

/// Output iterator over a fixed buffer that drops what does not fit and remembers that it did.
struct TruncatingState {
    char* out;
    std::size_t capacity;
    std::size_t written = 0;
    bool dropped = false;
};

class TruncatingIterator {
public:
    using iterator_category = std::output_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    explicit TruncatingIterator(TruncatingState* state) : state_(state) {}
    // Dereference and increment do nothing but return the iterator; the assignment of a char does
    // the writing and advances the shared state. Copies made by the formatter therefore all
    // continue at the same position.
    TruncatingIterator& operator*() { return *this; }
    TruncatingIterator& operator++() { return *this; }
    TruncatingIterator operator++(int) { return *this; }
    TruncatingIterator& operator=(char ch) {
        if (state_->written < state_->capacity)
            state_->out[state_->written++] = ch;
        else
            state_->dropped = true;
        return *this;
    }

private:
    TruncatingState* state_;
};

} // namespace

ScopeSlot* scope_enter(const char* name, const SourceLocation& location) noexcept {
    ScopeTable* table = calling_table();
    if (!table) return nullptr;
    const std::int32_t depth = table->depth.load(std::memory_order_relaxed);
    ScopeSlot* slot = nullptr;
    // Past the last slot only the depth grows, and the caller gets null, which scope_message
    // ignores.
    if (depth < scope_slots) {
        slot = &table->slots[depth];
        slot->name = name;
        slot->function = location.function_name();
        slot->file = location.file_name();
        slot->line = location.line();
        // Slots are reused, so this clears the message of an earlier scope at the same depth.
        slot->message[0] = '\0';
    }
    // Stored after the slot is filled, so a reader that sees the depth sees the slot.
    table->depth.store(depth + 1, std::memory_order_release);
    return slot;
}

void scope_message(ScopeSlot* slot, std::string_view format, fmt::format_args args) noexcept {
    if (!slot) return;
    TruncatingState st{slot->message, message_capacity};
    try {
        fmt::vformat_to(TruncatingIterator(&st), fmt::string_view(format.data(), format.size()), args);
    } catch (...) {
        // Replaces whatever part of the message was written before the exception.
        constexpr std::string_view failed = "<scope format error>";
        std::memcpy(slot->message, failed.data(), failed.size());
        slot->message[failed.size()] = '\0';
        return;
    }
    // Overwrites the last three characters kept: with a capacity of 10, "abcdefghijkl" becomes
    // "abcdefg...".
    if (st.dropped && st.written > 2) std::memcpy(slot->message + st.written - 3, "...", 3);
    slot->message[st.written] = '\0';
}

// Also counts down scopes that had no slot, which keeps the depth matched to the nesting. The
// slot's contents stay in place until the next enter at that depth.
void scope_exit() noexcept {
    ScopeTable* table = t_table;
    if (!table) return;
    const std::int32_t depth = table->depth.load(std::memory_order_relaxed);
    if (depth != 0) table->depth.store(depth - 1, std::memory_order_release);
}

// Copies the calling thread's recorded scopes, outermost first, into strings that stay valid after
// the scopes exit. Scopes beyond the slot limit are left out.
std::vector<ScopeInfo> current_scopes() {
    std::vector<ScopeInfo> scopes;
    const ScopeTable* table = t_table;
    if (!table) return scopes;
    const std::int32_t depth = std::min(table->depth.load(std::memory_order_acquire), scope_slots);
    for (std::int32_t i = 0; i < depth; ++i) {
        const ScopeSlot& slot = table->slots[i];
        scopes.push_back({std::string(bounded(slot.name, 128)),
                          std::string(short_function_name(bounded(slot.function, 1024))),
                          std::string(short_source_path(bounded(slot.file, 1024))),
                          std::string(bounded(slot.message, sizeof slot.message)), slot.line});
    }
    return scopes;
}

void write_thread_scopes(const RawWriter& writer, const ScopeTable& table, bool crashing) {
    // Reused for every number, so each conversion is written out before the next one starts.
    char number[24];
    writer("thread t");
    writer(decimal_digits(table.thread_id, number));
    if (crashing) writer(" (crashing thread)");
    writer(":\n");
    const std::int32_t depth = table.depth.load(std::memory_order_acquire);
    if (depth <= 0) {
        writer("  (no active scopes)\n");
        return;
    }
    const std::int32_t recorded = std::min(depth, scope_slots);
    for (std::int32_t i = 0; i < recorded; ++i) {
        const ScopeSlot& slot = table.slots[i];
        writer("  #");
        writer(decimal_digits(static_cast<std::uint64_t>(i), number));
        writer(" ");
        writer(bounded(slot.name, 128));
        const std::string_view message = bounded(slot.message, sizeof slot.message);
        if (!message.empty()) {
            writer(" [");
            writer(message);
            writer("]");
        }
        writer("  in ");
        writer(short_function_name(bounded(slot.function, 1024)));
        writer(" (");
        writer(short_source_path(bounded(slot.file, 1024)));
        writer(":");
        writer(decimal_digits(slot.line, number));
        writer(")\n");
    }
    // Depth counts unrecorded scopes too: a depth of scope_slots + 2 reports 2 here.
    if (depth > scope_slots) {
        writer("  ... ");
        writer(decimal_digits(static_cast<std::uint64_t>(depth - scope_slots), number));
        writer(" deeper scopes not recorded\n");
    }
}

// Puts the calling thread first and labels it as the crashing one, so it is meant to be called on
// that thread.
void write_all_scopes(const RawWriter& writer) {
    const ScopeTable* own = t_table;
    bool any = false;
    if (own) {
        write_thread_scopes(writer, *own, true);
        any = true;
    }
    for (const auto& entry : scope_registry) {
        const ScopeTable* table = entry.load(std::memory_order_acquire);
        // The own table is usually in the registry as well, and is skipped here so it isn't
        // printed twice.
        if (table && table != own) {
            write_thread_scopes(writer, *table, false);
            any = true;
        }
    }
    if (!any) writer("(no thread has used VLM_LOG_SCOPE)\n");
}

} // namespace vlm::log
