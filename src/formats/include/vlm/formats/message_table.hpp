#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <vlm/formats/byte_source.hpp>

namespace vlm::formats {

/// One fixed-size record of a message file: a two-digit prefix whose meaning the table's user
/// gives, and a text in the game's code page.
struct MessageRecord {
    std::uint8_t first_digit = 0;
    std::uint8_t second_digit = 0;
    std::string text;
};

/// The records of a message file in file order; records are addressed by position.
struct MessageTable {
    std::uint64_t record_size = 0;
    std::vector<MessageRecord> records;

    const MessageRecord& record(std::uint64_t index) const;
};

/// The largest message file (DIALH.TXT, PNAME.TXT) that is read, far above the game's own; a
/// larger one is refused by its size before anything of it is read.
inline constexpr std::uint64_t max_message_table_bytes = 16ull << 20;

/// Reads a message file of records `record_size` bytes long: two ASCII digits, a NUL-ended text,
/// and a line end that is not read. One DOS end-of-file byte may follow the last record.
MessageTable read_message_table(const ByteSource& source, std::uint64_t record_size);

} // namespace vlm::formats
