// Row records and long records in the query's temporary file: laying the column buffers out
// as a record and reading a record back into them. Little-endian, no padding.
#include <algorithm>
#include <cstring>
#include <vector>

#include "query/query.h"
#include "util/memory.h"
#include "util/tmpfile.h"

namespace {

constexpr uint32_t kLongHead = 5;

bool keptLong(const sql_qry_fld* f, bool replacing) { return replacing && f->longPos != 0; }

// The bytes of the value held in the buffers: longValue when the value did not fit `value`.
const void* valueBytes(const sql_qry_fld* f) {
  return f->longValue != nullptr ? f->longValue : f->value;
}
uint32_t heldLength(const sql_qry_fld* f) {
  auto length = static_cast<uint32_t>(f->valueLen);
  return f->longValue != nullptr ? length : std::min<uint32_t>(length, f->valueAlloc);
}
// How many bytes of a value `value` holds inline: as many as a fetch puts there.
uint32_t inlineRoom(const sql_qry_fld* f) {
  if (f->value == nullptr) return 0;
  return std::min<uint32_t>({255u, f->valueAlloc, std::max<uint32_t>(f->valueSize, 1)});
}

// Reads a record in small pieces through tmpRead, so that a scattered read costs one short
// read of the file rather than a whole block; an item may run over the end of a piece.
class RecordReader {
 public:
  RecordReader(KyTmpFile* file, uint32_t position, uint32_t firstPiece = 0)
      : file_(file), position_(position), firstPiece_(firstPiece) {}

  void moveTo(uint32_t position, uint64_t offset) {
    position_ = position;
    offset_ = offset;
    avail_ = 0;
    firstPiece_ = 0;
  }
  uint32_t position() const { return position_; }
  uint64_t offset() const { return offset_; }

  [[nodiscard]] int bytes(void* out, uint32_t size) {
    auto* to = static_cast<unsigned char*>(out);
    if (size > kPiece && avail_ == 0) {
      // A long run is read straight into its destination.
      if (to != nullptr && file_->tmpRead(position_, to, size, offset_) != 0) return 1;
      offset_ += size;
      return 0;
    }
    while (size > 0) {
      if (avail_ == 0 && refill() != 0) return 1;
      uint32_t n = std::min(size, avail_);
      if (to != nullptr) {
        std::memcpy(to, at_, n);
        to += n;
      }
      at_ += n;
      avail_ -= n;
      offset_ += n;
      size -= n;
    }
    return 0;
  }
  [[nodiscard]] int skip(uint32_t size) {
    if (size <= avail_) {
      at_ += size;
      avail_ -= size;
      offset_ += size;
      return 0;
    }
    offset_ += size;
    avail_ = 0;
    return 0;
  }
  [[nodiscard]] int u8(uint8_t* v) {
    if (avail_ == 0) return bytes(v, 1);
    *v = *at_++;  // the usual case: the piece holds it
    --avail_;
    ++offset_;
    return 0;
  }
  [[nodiscard]] int u16(uint32_t* v) {
    unsigned char b[2];
    if (bytes(b, 2) != 0) return 1;
    *v = b[0] | (static_cast<uint32_t>(b[1]) << 8);
    return 0;
  }
  [[nodiscard]] int u32(uint32_t* v) {
    unsigned char b[4];
    if (bytes(b, 4) != 0) return 1;
    *v = b[0] | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
    return 0;
  }

 private:
  static constexpr uint32_t kPiece = 384;

  // The next piece: as much as the space in use holds, at most kPiece bytes.
  [[nodiscard]] int refill() {
    uint64_t start = uint64_t{position_} * kTmpUnit + offset_;
    uint64_t end = file_->endPosition() * kTmpUnit;
    uint64_t n = end > start ? std::min<uint64_t>(kPiece, end - start) : 1;
    // The first piece ends where the record is known to end, so no more is copied than it needs.
    if (firstPiece_ != 0) n = std::min<uint64_t>(n, firstPiece_);
    firstPiece_ = 0;
    if (file_->tmpRead(position_, piece_, static_cast<uint32_t>(n), offset_) != 0) return 1;
    at_ = piece_;
    avail_ = static_cast<uint32_t>(n);
    return 0;
  }

  unsigned char piece_[kPiece];
  KyTmpFile* file_;
  uint32_t position_;
  uint64_t offset_ = 0;
  unsigned char* at_ = nullptr;
  uint32_t avail_ = 0;
  uint32_t firstPiece_;
};

// Puts a value read from a record into the buffers; one longer than `value` holds is kept whole
// in longValue as well.
[[nodiscard]] int takeInline(RecordReader& reader, sql_qry_fld* f, uint32_t length);

// Follows a chain of long-record references from `position` to the head of the long record;
// leaves the reader after the head, with *length the stored length.
[[nodiscard]] int followLong(RecordReader& reader, uint32_t position, uint32_t* longPos,
                             uint32_t* length) {
  for (int hops = 0; hops < 64; ++hops) {
    reader.moveTo(position, 0);
    *longPos = position;
    uint8_t code = 0;
    if (reader.u8(&code) != 0) return 1;
    if (code == kCodeLong4) return reader.u32(length);
    if (code == kCodeLength2) return reader.u16(length);
    if (code != kCodeLongRecord || reader.u32(&position) != 0) break;
  }
  addCatalogError(ZT_MSG_INTERNAL_ERROR);
  return 1;
}

// Reads the value of one column entry whose code was already read.
[[nodiscard]] int readEntry(RecordReader& reader, sql_qry_fld* f, uint8_t code) {
  auto* value = static_cast<unsigned char*>(f->value);
  uint32_t room = f->value == nullptr ? 0 : f->valueAlloc;
  f->longPos = 0;
  if (code == kCodeNull) {
    f->valueLen = -1;
    return 0;
  }
  uint32_t length = code;
  if (code == kCodeLength2 || code == kCodeLong4) {
    if ((code == kCodeLength2 ? reader.u16(&length) : reader.u32(&length)) != 0) return 1;
  } else if (code == kCodeLongRecord) {
    uint32_t target = 0;
    if (reader.u32(&target) != 0) return 1;
    uint32_t backPos = reader.position();
    uint64_t backOff = reader.offset();
    uint32_t longPos = 0;
    if (followLong(reader, target, &longPos, &length) != 0) return 1;
    uint32_t take = std::min(length, inlineRoom(f));
    if (reader.bytes(value, take) != 0) return 1;
    if (take < room) value[take] = 0;
    f->valueLen = static_cast<int32_t>(length);
    f->longPos = longPos;
    reader.moveTo(backPos, backOff);
    return 0;
  } else if (code > kCodeContinue) {
    addCatalogError(ZT_MSG_INTERNAL_ERROR);
    return 1;
  }
  return takeInline(reader, f, length);
}

int takeInline(RecordReader& reader, sql_qry_fld* f, uint32_t length) {
  auto* value = static_cast<unsigned char*>(f->value);
  uint32_t room = f->value == nullptr ? 0 : f->valueAlloc;
  uint32_t take = std::min(length, inlineRoom(f));
  f->valueLen = static_cast<int32_t>(length);
  if (take == length) {
    if (reader.bytes(value, take) != 0) return 1;
    if (take < room) value[take] = 0;
    return 0;
  }
  auto* whole = static_cast<unsigned char*>(ramAlloc(length + 1u));
  if (whole == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  f->longValue = whole;
  if (reader.bytes(whole, length) != 0) return 1;
  whole[length] = 0;
  if (take > 0) std::memcpy(value, whole, take);
  if (take < room) value[take] = 0;
  return 0;
}

// Skips the aggregate blocks after the header; a continuation moves the reader.
[[nodiscard]] int nextCode(RecordReader& reader, uint8_t* code) {
  for (;;) {
    if (reader.u8(code) != 0) return 1;
    if (*code == kCodeContinue) {
      uint32_t at = 0;
      if (reader.u32(&at) != 0) return 1;
      reader.moveTo(at, 0);
      continue;
    }
    return 0;
  }
}

[[nodiscard]] int skipAggregates(RecordReader& reader, uint8_t* code) {
  for (;;) {
    if (nextCode(reader, code) != 0) return 1;
    if (*code != kCodeAggregate) return 0;
    uint32_t length = 0;
    if (reader.u16(&length) != 0 || reader.skip(length) != 0) return 1;
  }
}

// How one column is written: its entry code (without the changed bit), the bytes of an inline
// value and the long record an entry refers to.
struct EntryPlan {
  uint8_t code;
  uint32_t length;
  uint32_t longPos;
};

uint32_t entrySize(const EntryPlan& plan) {
  if (plan.code == kCodeNull) return 1;
  if (plan.code == kCodeLongRecord) return 5;
  return plan.length + (plan.code == kCodeLength2 ? 3 : 1);
}

// Plans one column entry; a value of 256 bytes or more without a long record gets one now, so
// that the record itself can then be laid out in one go.
[[nodiscard]] int planEntry(sql_qry* q, const sql_qry_fld* f, bool replacing, EntryPlan* plan) {
  *plan = {kCodeNull, 0, 0};
  if (f->valueLen < 0) return 0;
  auto length = static_cast<uint32_t>(f->valueLen);
  // A value whose bytes are in a long record already (streamed there) is referenced.
  if (length > kInlineValueLimit || keptLong(f, replacing) ||
      (f->longPos != 0 && f->longValue == nullptr)) {
    uint32_t pos = f->longPos;
    if (pos == 0 && writeLongRecord(q, valueBytes(f), heldLength(f), &pos) != 0) return 1;
    *plan = {kCodeLongRecord, 0, pos};
    return 0;
  }
  length = heldLength(f);
  *plan = {length < kCodeContinue ? static_cast<uint8_t>(length) : kCodeLength2, length, 0};
  return 0;
}

unsigned char* put16(unsigned char* at, uint32_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
  return at + 2;
}
unsigned char* put32(unsigned char* at, uint32_t v) {
  return put16(put16(at, v & 0xFFFF), v >> 16);
}

// Lays out the record (entrySize of every plan plus the header) at `at`.
void encodeRecord(const sql_qry* q, const EntryPlan* plans, unsigned char* at) {
  uint32_t header = q->fieldCount & 0x7FFF;
  if ((q->flags & qfReread) != 0) header |= 0x8000;
  at = put16(at, header);
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    const sql_qry_fld* f = q->fields[i];
    const EntryPlan& plan = plans[i];
    *at++ = plan.code | ((f->flags & FLD_CHANGED) != 0 ? 0x80 : 0);
    if (plan.code == kCodeNull) continue;
    if (plan.code == kCodeLongRecord) {
      at = put32(at, plan.longPos);
      continue;
    }
    if (plan.code == kCodeLength2) at = put16(at, plan.length);
    if (plan.length != 0) std::memcpy(at, valueBytes(f), plan.length);
    at += plan.length;
  }
}

}  // namespace

uint32_t rowRecordSize(const sql_qry* query, bool replacing) {
  uint32_t size = 2;
  for (uint16_t i = 0; i < query->fieldCount; ++i) {
    const sql_qry_fld* f = query->fields[i];
    if (f->valueLen < 0) {
      size += 1;
    } else if (static_cast<uint32_t>(f->valueLen) > kInlineValueLimit || keptLong(f, replacing) ||
               (f->longPos != 0 && f->longValue == nullptr)) {
      size += 5;
    } else {
      uint32_t length = heldLength(f);
      size += length + (length < kCodeContinue ? 1 : 3);
    }
  }
  return size;
}

int writeLongRecord(sql_qry* query, const void* data, uint32_t length, uint32_t* position) {
  if (query->cache->tmpFindSpace(length + kLongHead, position) != 0) return 1;
  unsigned char head[kLongHead] = {
      kCodeLong4, static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  if (query->cache->tmpWrite(*position, head, kLongHead) != 0) return 1;
  return query->cache->tmpWrite(*position, data, length, kLongHead);
}

int writeRowRecord(sql_qry* query, bool replacing, uint32_t* position) {
  thread_local std::vector<EntryPlan> plans;
  thread_local std::vector<unsigned char> spill;
  plans.resize(query->fieldCount);
  uint32_t size = 2;
  for (uint16_t i = 0; i < query->fieldCount; ++i) {
    if (planEntry(query, query->fields[i], replacing, &plans[i]) != 0) return 1;
    size += entrySize(plans[i]);
  }
  KyTmpFile* file = query->cache;
  if (file->tmpFindSpace(size, position) != 0) return 1;
  // A record that fits in its block is laid out there; one that crosses a block boundary is
  // laid out aside and copied.
  uint64_t within = uint64_t{*position} * kTmpUnit % file->blockSize();
  if (size <= file->blockSize() - within) {
    unsigned char* at = nullptr;
    uint32_t room = 0;
    if (file->tmpPointer(*position, 0, true, &at, &room) != 0) return 1;
    encodeRecord(query, plans.data(), at);
  } else {
    spill.resize(size);
    encodeRecord(query, plans.data(), spill.data());
    if (file->tmpWrite(*position, spill.data(), size) != 0) return 1;
  }
  if (replacing) {
    for (uint16_t i = 0; i < query->fieldCount; ++i) {
      if (plans[i].code == kCodeLongRecord) query->fields[i]->longPos = 0;
    }
  }
  return 0;
}

int readRowRecord(sql_qry* query, uint32_t position, uint32_t extent) {
  RecordReader reader(query->cache, position, extent);
  uint32_t header = 0;
  if (reader.u16(&header) != 0) return 1;
  uint32_t count = header & 0x7FFF;
  for (uint16_t i = 0; i < query->fieldCount; ++i) {
    sql_qry_fld* f = query->fields[i];
    ramFree(f->longValue);
    f->longValue = nullptr;
    if (i >= count) {
      f->valueLen = -1;
      f->longPos = 0;
      continue;
    }
    uint8_t code = 0;
    int rc = i == 0 ? skipAggregates(reader, &code) : nextCode(reader, &code);
    if (rc != 0 || readEntry(reader, f, code & 0x7F) != 0) return 1;
  }
  return 0;
}

int findLongValue(sql_qry* query, uint32_t position, StoredValue* out) {
  RecordReader reader(query->cache, position);
  uint32_t length = 0;
  if (followLong(reader, position, &out->longRecord, &length) != 0) return 1;
  out->position = reader.position();
  out->offset = reader.offset();
  out->length = length;
  return 0;
}

int findStoredValue(sql_qry* query, uint32_t position, uint16_t column, StoredValue* out) {
  RecordReader reader(query->cache, position);
  uint32_t header = 0;
  if (reader.u16(&header) != 0) return 1;
  *out = {0, 0, -1, 0};
  if (column >= (header & 0x7FFF)) return 0;
  for (uint16_t i = 0; i <= column; ++i) {
    uint8_t code = 0;
    if ((i == 0 ? skipAggregates(reader, &code) : nextCode(reader, &code)) != 0) return 1;
    code &= 0x7F;
    uint32_t size = code == kCodeNull ? 0 : code;
    if (code == kCodeLength2 && reader.u16(&size) != 0) return 1;
    if (code == kCodeLongRecord) {
      uint32_t target = 0;
      if (reader.u32(&target) != 0) return 1;
      if (i == column) return findLongValue(query, target, out);
      continue;
    }
    if (i < column) {
      if (reader.skip(size) != 0) return 1;
      continue;
    }
    *out = {reader.position(), reader.offset(), code == kCodeNull ? -1 : int64_t{size}, 0};
  }
  return 0;
}
