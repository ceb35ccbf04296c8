/*
 * Assembles archive images for the reading tests: each file's stream is appended to the stream
 * area, and its entry goes to a catalog interleaved with front-coded directory records. The tail
 * then adds the catalog, the encoded password, two little-endian 16-bit words for the flags and
 * the catalog length, and the closing signature. `literal_stream` uses `BitWriter` to produce
 * streams made only of literal tokens. `bytes` and `volumes` both build the same tail on request,
 * so builder calls may come in any order before them.
 */
#include "read/archive_builder.h"

namespace read_test {

namespace {

// Bits go into bytes from bit 0 upward; a field is sent from its bit 0.
class BitWriter {
 public:
  // Bits are taken from the value's low end, and each one goes into the next free bit of the last
  // byte; a new zero byte starts every eight bits, so a partly filled last byte stays zero-padded.
  void put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (used_ == 0) out_ += '\0';
      if ((value >> i) & 1) out_.back() = static_cast<char>(out_.back() | (1 << used_));
      used_ = (used_ + 1) % 8;
    }
  }
  std::string take() { return out_; }

 private:
  std::string out_;
  int used_ = 0;
};

// Little-endian: 0x01020304 becomes the bytes 04 03 02 01.
void put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

void put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void append_entry(std::string& catalog, const std::string& name, uint8_t attributes,
                  uint32_t stored) {
  // Attribute bits 0–2 are kept, and bit 5 becomes bit 3 of the nibble. For 0x20 and "A.TXT" the
  // first byte is 0x85. Only the low four bits of the name length fit.
  uint8_t nibble = static_cast<uint8_t>((attributes & 0x07) | ((attributes & 0x20) ? 8 : 0));
  catalog += static_cast<char>((name.size() & 0x0F) | (nibble << 4));
  catalog += name;
  put32(catalog, stored);
}

}  // namespace

std::string literal_stream(const std::string& bytes) {
  BitWriter bits;
  for (unsigned char c : bytes) {
    bits.put(0, 1);  // literal flag
    bits.put(c, 8);
  }
  bits.put(0xFF01, 16);  // end marker: flag, length code 15, eight 1 bits
  // The two header bytes come before the packed tokens.
  return std::string("\x00\x06", 2) + bits.take();
}

ArchiveBuilder& ArchiveBuilder::directory(const std::string& path) {
  // Counts the characters shared with the previous path: "A/B" then "A/C" gives prefix 2 and
  // suffix "C".
  std::size_t p = 0;
  while (p < last_directory_.size() && p < path.size() && last_directory_[p] == path[p]) ++p;
  last_directory_ = path;
  return raw_directory(static_cast<uint8_t>(p), path.substr(p));
}

ArchiveBuilder& ArchiveBuilder::raw_directory(uint8_t prefix_length, const std::string& suffix) {
  catalog_ += static_cast<char>(prefix_length);
  catalog_ += static_cast<char>(suffix.size());
  catalog_ += suffix;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::file(const std::string& name, const std::string& content,
                                     uint8_t attributes, bool text) {
  std::string stream = literal_stream(content);
  streams_ += stream;
  uint32_t length = static_cast<uint32_t>(stream.size());
  // A binary entry stores the length negated modulo 2^32, so 10 is stored as 0xFFFFFFF6; a text
  // entry stores it as it is.
  append_entry(catalog_, name, attributes, text ? length : 0u - length);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::stream(const std::string& name, const std::string& stream, bool text,
                                       uint8_t attributes) {
  streams_ += stream;
  uint32_t length = static_cast<uint32_t>(stream.size());
  append_entry(catalog_, name, attributes, text ? length : 0u - length);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::file_with_length(const std::string& name, const std::string& content,
                                                 uint32_t stored_length) {
  streams_ += literal_stream(content);
  append_entry(catalog_, name, 0x20, 0u - stored_length);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::raw_stream(const std::string& name, const std::string& stream) {
  streams_ += stream;
  append_entry(catalog_, name, 0x20, 0u - static_cast<uint32_t>(stream.size()));
  return *this;
}

ArchiveBuilder& ArchiveBuilder::raw_catalog(const std::string& bytes) {
  catalog_ += bytes;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::password(const std::string& characters) {
  password_.clear();
  for (std::size_t k = 1; k <= characters.size(); ++k) {
    // Each byte is raised by its 1-based position plus 2: "AB" becomes 68, 70.
    password_ += static_cast<char>(static_cast<unsigned char>(characters[k - 1]) + k + 2);
  }
  // The password length replaces bits 3–6 of the flags.
  flags_ = static_cast<uint16_t>((flags_ & ~0x78) | (characters.size() << 3));
  return *this;
}

std::string ArchiveBuilder::tail(uint16_t flags) const {
  std::string out = catalog_ + password_;
  put16(out, flags);
  put16(out, static_cast<uint16_t>(catalog_.size()));
  out += "QK ";
  return out;
}

std::string ArchiveBuilder::bytes() const { return streams_ + tail(flags_); }

std::vector<std::string> ArchiveBuilder::volumes(const std::vector<std::size_t>& cuts) const {
  // Bit 7 is set only in this copy of the tail, so `bytes` is unaffected.
  std::string all = streams_ + tail(static_cast<uint16_t>(flags_ | 0x80));
  std::vector<std::string> out;
  std::size_t from = 0;
  // The cuts are absolute offsets into the whole image and are taken in order; with no cuts there
  // is one volume.
  for (std::size_t cut : cuts) {
    out.push_back(all.substr(from, cut - from));
    from = cut;
  }
  out.push_back(all.substr(from));
  return out;
}

std::string trailer(uint16_t flags, uint16_t catalog_length) {
  std::string out;
  put16(out, flags);
  put16(out, catalog_length);
  return out + "QK ";
}

}  // namespace read_test
