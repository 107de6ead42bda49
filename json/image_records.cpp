/*
 * Turns an image's LZW check figures and colour table into compact side records, and reads them
 * back. The records carry no tags or lengths, so each reader takes fields in exactly the order its
 * writer laid them down. Callers learn from the image's own record which of these follow, check
 * first, then table.
 */
#include "json/image_records.h"

#include <algorithm>
#include <cstring>

namespace quarvel {

void keep_lzw_record(json_side& side, const lzw_info& lzw) {
  unsigned char* at = record_room(side);
  at = write_varint(at, lzw.pixels);
  at = write_varint(at, lzw.image_pixels);
  at = write_varint(at, lzw.codes);
  at = write_varint(at, lzw.clear_codes);
  *at++ = lzw.end_code ? 1 : 0;
  at = write_varint(at, lzw.bytes_after_end);
  // Shifted up by one so that -1, no index, fits an unsigned varint: -1 is stored as 0, 255 as
  // 256.
  at = write_varint(at, lzw.largest_index < 0 ? 0 : static_cast<std::uint64_t>(lzw.largest_index) + 1);
  if (!lzw.sound) {
    *at++ = static_cast<unsigned char>(1 + static_cast<unsigned>(lzw.fault));
    at = write_varint(at, lzw.fault_offset);
    *at++ = static_cast<unsigned char>(lzw.fault_bit & 7);
    at = write_varint(at, lzw.fault_code < 0 ? 0 : static_cast<std::uint64_t>(lzw.fault_code) + 1);
  } else {
    *at++ = 0;
  }
  commit_record(side, at);
}

void keep_table_records(json_side& side, const unsigned char* entries, int colors) {
  const std::size_t bytes = 3 * static_cast<std::size_t>(colors);
  // 40 colours make 120 bytes, kept as pieces of 64 and 56; 0 colours keep no record.
  for (std::size_t done = 0; done < bytes; done += table_piece_bytes) {
    unsigned char* const at = record_room(side);
    const std::size_t take = std::min(table_piece_bytes, bytes - done);
    std::memcpy(at, entries + done, take);
    commit_record(side, at + take);
  }
}

void read_lzw_record(side_reader& records, lzw_info& lzw) {
  lzw.pixels = records.varint();
  lzw.image_pixels = records.varint();
  lzw.codes = records.varint();
  lzw.clear_codes = records.varint();
  lzw.end_code = records.byte() != 0;
  lzw.bytes_after_end = records.varint();
  lzw.largest_index = static_cast<int>(records.varint()) - 1;
  // `lzw` may still hold an earlier image's fault, so the fault fields return to their defaults
  // first.
  const lzw_info sound;
  lzw.sound = sound.sound;
  lzw.fault = sound.fault;
  lzw.fault_offset = sound.fault_offset;
  lzw.fault_bit = sound.fault_bit;
  lzw.fault_code = sound.fault_code;
  if (const std::uint8_t kind = records.byte(); kind != 0) {
    const auto type = static_cast<lzw_fault_type>(kind - 1);
    // Read into locals because C++ leaves the order of argument evaluation open; only the last
    // read may sit in the call.
    const std::uint64_t offset = records.varint();
    const int bit = records.byte();
    record_fault(lzw, type, offset, bit, static_cast<int>(records.varint()) - 1);
  }
}

bool read_table_records(side_reader& records, int colors, unsigned char* entries) {
  const std::size_t bytes = 3 * static_cast<std::size_t>(colors);
  for (std::size_t done = 0; done < bytes; done += table_piece_bytes) {
    if (records.at_end()) return false;
    const std::size_t take = std::min(table_piece_bytes, bytes - done);
    for (std::size_t byte = 0; byte < take; ++byte) entries[done + byte] = records.byte();
  }
  return true;
}

}  // namespace quarvel
