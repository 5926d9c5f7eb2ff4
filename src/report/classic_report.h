// The classic report as a consumer of the decoder's events, printing through ConsoleState.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/message_recap.h"
#include "packet/packet_decoder.h"
#include "report/renderers.h"

namespace vornex {

class ProductList;

// What the run asks of the report beyond the packets.
struct ReportOptions {
  bool nonstop = false;  // -N: no waiting for keys
  bool bundles = false;  // --bundles: the weekday names are searched too
};

// One per run: it keeps the recap and the counts from packet to packet, and writes every line
// of the report, from the legend to the summary. Keys answered while it prints become
// verdicts: S skips the text, A abandons the packet, X ends the run.
class ClassicReport : public vornex::PacketConsumer {
 public:
  explicit ClassicReport(ProductList& products, ReportOptions options = {});
  ~ClassicReport() override;
  ClassicReport(const ClassicReport&) = delete;
  ClassicReport& operator=(const ClassicReport&) = delete;

  // The legend, the lines that name the patterns, the pauses between packets, the bundles'
  // lines and the summary.
  void on_run_begin() override;
  void on_search_begin(const vornex::SearchEvent& e) override;
  void on_search_end(const vornex::SearchEvent& e) override;
  void on_input_begin(const vornex::InputBeginEvent& e) override;
  void on_archive_begin(const vornex::ArchiveBeginEvent&) override { in_archive_ = true; }
  void on_archive_end(const vornex::ArchiveEndEvent&) override { in_archive_ = false; }
  void on_input_problem(const vornex::InputProblemEvent& e) override;
  void on_run_end() override;
  bool stopped() const override;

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
  // The exit key ended the run.
  bool ended() const { return ended_; }

 private:
  void error_tail(const char* message);
  void begin_packet_file(std::string_view name);
  void announce_first(const vornex::SearchEvent& e);
  void bundle_line(const std::string& line);
  void summary();

  ProductList& products_;
  ReportOptions options_;
  std::string file_name_;
  uint64_t packets_found_ = 0;
  bool in_archive_ = false;
  bool ended_ = false;
  MessageRecap recap_;
  uint64_t in_packet_ = 0;
  uint64_t total_ = 0;
  // Under --charset: the current message's charset, and its text as decoded so far.
  vornex::Charset charset_ = vornex::Charset::cp437;
  std::optional<DecodedText> text_;
};

// The lines about directories that could not be listed, held while the console was in use;
// the driver has them written once the terminal is given back.
void print_deferred_listing_failures();

}  // namespace vornex
