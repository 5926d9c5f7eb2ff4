// The classic report as a consumer of the decoder's events, printing through ConsoleState.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/message_recap.h"
#include "packet/packet_decoder.h"
#include "report/renderers.h"

class ProductList;

// One per run: it keeps the recap and the counts from packet to packet. Keys answered while it
// prints become verdicts: S skips the text, A abandons the packet, X ends the run.
class ClassicReport : public vornex::PacketConsumer {
 public:
  explicit ClassicReport(ProductList& products);
  ~ClassicReport() override;
  ClassicReport(const ClassicReport&) = delete;
  ClassicReport& operator=(const ClassicReport&) = delete;

  // The next packet file is taken up; `file_name` (without its directory) names it in messages.
  void begin_packet(const char* file_name);
  // Whether its file could be opened; the colour is set for the header either way.
  void packet_opened(bool opened);

  // A line about a bundle or one of its members, in the colour of damage.
  void bundle_line(const std::string& line);

  vornex::Verdict on_header(const vornex::HeaderEvent& e) override;
  vornex::Verdict on_message_start(const vornex::MessageStartEvent& e) override;
  vornex::Verdict on_message_header(const vornex::MessageHeaderEvent& e) override;
  vornex::Verdict on_string(const vornex::StringFieldEvent& e) override;
  vornex::Verdict on_text(const vornex::TextChunkEvent& e) override;
  vornex::Verdict on_resync(const vornex::ResyncEvent& e) override;
  void on_end(const vornex::PacketEndEvent& e) override;

  // The current packet's messages so far; after a packet, that packet's count.
  uint64_t messages_in_packet() const { return in_packet_; }
  uint64_t messages_total() const { return total_; }
  MessageRecap& recap() { return recap_; }

 private:
  void error_tail(const char* message);

  ProductList& products_;
  const char* file_name_ = "";
  std::string shown_name_;  // what file_name_ points to
  MessageRecap recap_;
  uint64_t in_packet_ = 0;
  uint64_t total_ = 0;
  // Under --charset: the current message's charset, and its text as decoded so far.
  vornex::Charset charset_ = vornex::Charset::cp437;
  std::optional<DecodedText> text_;
};
