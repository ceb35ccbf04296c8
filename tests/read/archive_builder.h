// Archives built byte by byte for the reading tests, sound or damaged on
// purpose. Streams are written with literals only (binary coding), which
// every decoder must take, so the fixtures do not depend on the compressor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace read_test {

// A complete stream of the given bytes: header (binary coding, 4096-byte
// dictionary), one literal token per byte, the end marker.
std::string literal_stream(const std::string& bytes);

class ArchiveBuilder {
 public:
  // Front-coded directory record for `path`, against the previous one.
  ArchiveBuilder& directory(const std::string& path);
  // A directory record exactly as given (damaged ones included).
  ArchiveBuilder& raw_directory(uint8_t prefix_length, const std::string& suffix);
  // The file's stream and its entry. `text` marks the entry as text coded
  // (the listing shows it; the stream stays binary coded).
  ArchiveBuilder& file(const std::string& name, const std::string& content,
                       uint8_t attributes = 0x20, bool text = false);
  // A stream made elsewhere (by the compressor, say) and its entry.
  ArchiveBuilder& stream(const std::string& name, const std::string& stream, bool text,
                         uint8_t attributes = 0x20);
  // An entry whose stored length differs from its stream's.
  ArchiveBuilder& file_with_length(const std::string& name, const std::string& content,
                                   uint32_t stored_length);
  // An entry whose stream is given byte for byte (a damaged one, say).
  ArchiveBuilder& raw_stream(const std::string& name, const std::string& stream);
  // Raw bytes appended to the streams (what a damaged stream carries on).
  ArchiveBuilder& stream_bytes(const std::string& bytes) {
    streams_ += bytes;
    return *this;
  }
  // Raw bytes appended to the catalog (a truncated entry, say).
  ArchiveBuilder& raw_catalog(const std::string& bytes);
  ArchiveBuilder& password(const std::string& characters);
  ArchiveBuilder& directories_stored() { flags_ |= 0x04; return *this; }

  // The archive as one file.
  std::string bytes() const;
  // The archive cut into volumes at the given offsets (flags bit 7 set).
  std::vector<std::string> volumes(const std::vector<std::size_t>& cuts) const;

  const std::string& streams() const { return streams_; }
  std::size_t catalog_length() const { return catalog_.size(); }

 private:
  std::string tail(uint16_t flags) const;

  std::string streams_;
  std::string catalog_;
  std::string password_;  // encoded
  std::string last_directory_;
  uint16_t flags_ = 0x03;
};

// An archive file whose trailer is given in full.
std::string trailer(uint16_t flags, uint16_t catalog_length);

}  // namespace read_test
