// Builds packet files byte by byte for tests, so every fixture says what it holds.
#pragma once

#include <cstdint>
#include <string>

namespace vornex {

struct Message {
  uint16_t origNode = 1;
  uint16_t destNode = 2;
  uint16_t origNet = 100;
  uint16_t destNet = 200;
  uint16_t attribute = 0;
  uint16_t cost = 0;
  std::string date = "02 Jul 92  22:12:02";
  std::string to = "Sysop";
  std::string from = "Joe User";
  std::string subject = "Hello";
  std::string text = "Hi there.\r";
};

class PacketBuilder {
 public:
  PacketBuilder() : bytes_(58, '\0') { header16(18, 2); }

  // Header fields by offset, little-endian.
  PacketBuilder& header16(size_t offset, uint16_t value) {
    bytes_[offset] = static_cast<char>(value & 0xFF);
    bytes_[offset + 1] = static_cast<char>(value >> 8);
    return *this;
  }
  PacketBuilder& header8(size_t offset, uint8_t value) {
    bytes_[offset] = static_cast<char>(value);
    return *this;
  }
  // Up to 8 bytes at `offset` (password at 26, domains at 38 and 46), rest NUL.
  PacketBuilder& header_chars(size_t offset, const std::string& text) {
    for (size_t i = 0; i < 8; ++i) bytes_[offset + i] = i < text.size() ? text[i] : '\0';
    return *this;
  }

  PacketBuilder& origNode(uint16_t v) { return header16(0, v); }
  PacketBuilder& destNode(uint16_t v) { return header16(2, v); }
  PacketBuilder& year(uint16_t v) { return header16(4, v); }
  PacketBuilder& month(uint16_t v) { return header16(6, v); }
  PacketBuilder& baud(uint16_t v) { return header16(16, v); }
  PacketBuilder& packetType(uint16_t v) { return header16(18, v); }
  PacketBuilder& origNet(uint16_t v) { return header16(20, v); }
  PacketBuilder& destNet(uint16_t v) { return header16(22, v); }
  PacketBuilder& productCodeLo(uint8_t v) { return header8(24, v); }
  PacketBuilder& revisionMajor(uint8_t v) { return header8(25, v); }
  PacketBuilder& password(const std::string& v) { return header_chars(26, v); }
  PacketBuilder& qOrigZone(uint16_t v) { return header16(34, v); }
  PacketBuilder& qDestZone(uint16_t v) { return header16(36, v); }
  PacketBuilder& auxNet(uint16_t v) { return header16(38, v); }
  PacketBuilder& capValid(uint16_t v) { return header16(40, v); }
  PacketBuilder& productCodeHi(uint8_t v) { return header8(42, v); }
  PacketBuilder& revisionMinor(uint8_t v) { return header8(43, v); }
  PacketBuilder& capWord(uint16_t v) { return header16(44, v); }
  PacketBuilder& origZone(uint16_t v) { return header16(46, v); }
  PacketBuilder& destZone(uint16_t v) { return header16(48, v); }
  PacketBuilder& origPoint(uint16_t v) { return header16(50, v); }
  PacketBuilder& destPoint(uint16_t v) { return header16(52, v); }

  // A 2+ header (FSC-0039 style): capWord 1 with its byte-swapped copy.
  PacketBuilder& two_plus() { return capWord(0x0001).capValid(0x0100); }

  PacketBuilder& word(uint16_t v) {
    bytes_.push_back(static_cast<char>(v & 0xFF));
    bytes_.push_back(static_cast<char>(v >> 8));
    return *this;
  }
  PacketBuilder& raw(const std::string& data) {
    bytes_ += data;
    return *this;
  }
  // A string and its NUL.
  PacketBuilder& cstring(const std::string& s) {
    bytes_ += s;
    bytes_.push_back('\0');
    return *this;
  }
  // Type word 2 and the 12-byte fixed part, for fixtures that cut a message short.
  PacketBuilder& message_head(const Message& m) {
    word(2).word(m.origNode).word(m.destNode).word(m.origNet).word(m.destNet);
    return word(m.attribute).word(m.cost);
  }
  // Type word 2, the fixed part, the four strings and the text, each NUL-terminated.
  PacketBuilder& message(const Message& m) {
    message_head(m);
    for (const std::string* s : {&m.date, &m.to, &m.from, &m.subject, &m.text}) cstring(*s);
    return *this;
  }
  PacketBuilder& end() { return word(0); }

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace vornex
