/*
 * Loads a table of fixed-size records, each made of two ASCII digits, a text ended by NUL and two
 * closing bytes. read_message_table() settles the file size and record count before it reads the
 * bytes, then copies each record into a MessageTable; one malformed prefix rejects the whole file.
 * record() is the bounds-checked way to reach the result.
 */
#include <vlm/formats/message_table.hpp>

#include <algorithm>

#include <vlm/core/log.hpp>

namespace vlm::formats {
namespace {
bool digit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}
} // namespace

// The reference points into `records`, so it lasts only while the table is alive and unchanged.
const MessageRecord& MessageTable::record(std::uint64_t index) const {
    if (index >= records.size())
        throw_format_error("message record ", index, " requested but the table has ", records.size(), " records");
    return records[index];
}

MessageTable read_message_table(const ByteSource& source, std::uint64_t record_size) {
    VLM_LOG_SCOPE("read_message_table", "file={} size={} record_size={}", source.name(), source.size(), record_size);
    const std::uint64_t n = record_size;
    // Two digits, one text byte and two closing bytes make five. This also keeps zero out of the
    // divisions below.
    if (n < 5) throw_format_error(source.name(), ": record size ", n, " is too small");
    source.check_size_limit(max_message_table_bytes);
    const std::uint64_t size = source.size();
    const std::uint64_t count = size / n;
    const std::uint64_t rest = size % n;
    // With 80-byte records, 161 bytes give 2 records and 1 byte left, which is accepted; 162 bytes
    // leave 2 and are refused.
    if (count == 0 || rest >= 2)
        throw_format_error(source.name(), ": size ", size, " is not a multiple of the record size ", n,
                           " (plus an optional end-of-file byte): ", count, " records, ", rest, " bytes left");
    const std::vector<std::uint8_t> bytes = source.read_bytes(0, size);
    if (rest == 1 && bytes.back() != 0x1A)
        throw_format_error(source.name(), ": the byte after the last record at offset ", hex_text(size - 1), " is ",
                           hex_text(bytes.back()), ", expected 0x1a");

    MessageTable table;
    table.record_size = n;
    table.records.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* record = bytes.data() + i * n;
        if (!digit(record[0]) || !digit(record[1]))
            throw_format_error(source.name(), ": record ", i, " at offset ", hex_text(i * n), ": prefix bytes ",
                               hex_text(record[0]), " ", hex_text(record[1]), " are not two digits");
        const std::uint8_t* text = record + 2;
        const std::uint8_t* text_end = record + n - 2;
        // The search stops before the two closing bytes. Anything after the first NUL is dropped;
        // without a NUL all n - 4 bytes become the text.
        const std::uint8_t* nul = std::find(text, text_end, 0);
        if (nul == text_end)
            VLM_LOG("formats", debug, "{}: record {} at offset {:#x} has no NUL; text taken up to the CR LF",
                    source.name(), i, i * n);
        table.records.push_back({static_cast<std::uint8_t>(record[0] - '0'), static_cast<std::uint8_t>(record[1] - '0'),
                                 std::string(text, nul)});
    }
    return table;
}

} // namespace vlm::formats
