// A stage in front of a consumer that hands it each message's text as typed lines too.
#pragma once

#include "charset.h"
#include "message_body.h"
#include "packet_decoder.h"

namespace vornex {

// Forwards every event to the consumer behind it. A message's fixed part is followed by its
// charset (on_message_charset), decided once for every consumer behind it; each text chunk by
// the lines it completed (on_body_line), and a packet's end by the last line of a text it cut
// short. Behind a filter (the check view, which reads no string by its charset) the charset
// comes just before the text's first chunk instead, decided from the same bytes there: the
// text's start is not looked for behind the four strings a second time.
class BodyLines final : public PacketConsumer, private BodyLineSink {
 public:
  // With `only_kludges`, only the lines that begin with ^A, as MessageBodyParser says, and of
  // those only the ones `filter` does not pass over nor takes itself as a text's leading lines.
  // `fallback`: the charset of a message whose kludges name none.
  BodyLines(PacketConsumer& next, bool only_kludges, Charset fallback, KludgeFilter* filter = nullptr)
      : next_(next), parser_(only_kludges, filter), filter_(only_kludges ? filter : nullptr), fallback_(fallback),
        charset_{fallback, CharsetSource::fallback, {}, 0} {}

  void on_run_begin() override { next_.on_run_begin(); }
  void on_search_begin(const SearchEvent& e) override { next_.on_search_begin(e); }
  void on_search_end(const SearchEvent& e) override { next_.on_search_end(e); }
  void on_input_begin(const InputBeginEvent& e) override {
    in_text_ = false;
    parser_.reset();
    next_.on_input_begin(e);
  }
  void on_archive_begin(const ArchiveBeginEvent& e) override { next_.on_archive_begin(e); }
  void on_archive_end(const ArchiveEndEvent& e) override { next_.on_archive_end(e); }
  void on_input_problem(const InputProblemEvent& e) override { next_.on_input_problem(e); }
  void on_run_end() override { next_.on_run_end(); }
  bool stopped() const override { return next_.stopped(); }

  Verdict on_header(const HeaderEvent& e) override { return next_.on_header(e); }
  Verdict on_message_start(const MessageStartEvent& e) override {
    // Field by field: the string keeps its room from message to message.
    charset_.charset = fallback_;
    charset_.source = CharsetSource::fallback;
    charset_.unknown.clear();
    charset_.unknown_at = charset_.first_mark = 0;
    mark_free_from_ = mark_free_to_ = 0;
    return next_.on_message_start(e);
  }
  Verdict on_message_header(const MessageHeaderEvent& e) override {
    message_fixed_end_ = e.offset + MESSAGE_FIXED_PART;
    if (filter_ != nullptr) return next_.on_message_header(e);
    charset_ = decide_message_charset(e.lookahead, fallback_);
    // The look-ahead starts after the fixed part; the decision looked for ^A in it.
    mark_free_from_ = e.offset + MESSAGE_FIXED_PART;
    mark_free_to_ = mark_free_from_ + charset_.first_mark;
    Verdict verdict = next_.on_message_header(e);
    next_.on_message_charset(charset_);
    return verdict;
  }
  Verdict on_string(const StringFieldEvent& e) override { return next_.on_string(e); }
  Verdict on_text(const TextChunkEvent& e) override {
    if (e.index == 0 && filter_ != nullptr) {
      // The filter's walk over the leading lines decides where their kludges settle it; else
      // the look-ahead held this chunk and the NUL after it, where the decision stops.
      if (!may_lead(e.bytes) || !filter_->read_leading_lines(e.offset, e.bytes, fallback_, charset_))
        charset_ = decide_charset({e.bytes.data(), e.bytes.size() + (e.terminated ? 1 : 0)}, fallback_);
      mark_free_from_ = e.offset;
      mark_free_to_ = e.offset + charset_.first_mark;
      const uint64_t strings = e.offset - message_fixed_end_;
      charset_.first_mark += strings;
      if (!charset_.unknown.empty()) charset_.unknown_at += strings;
      next_.on_message_charset(charset_);
    }
    Verdict verdict = next_.on_text(e);
    size_t read = 0;
    if (e.index == 0) {
      parser_.reset(charset_.charset);
      parser_.no_kludge_between(mark_free_from_, mark_free_to_);
      // The leading kludge lines the filter's sink read with the chunk are not read again.
      if (filter_ != nullptr && may_lead(e.bytes)) read = filter_->take_leading_lines();
    }
    in_text_ = true;
    parser_.feed(e.offset + read, e.bytes.substr(read), *this);
    if (e.last) {
      parser_.finish(*this);
      in_text_ = false;
    }
    return verdict;
  }
  void on_message_charset(const CharsetDecision& decision) override { next_.on_message_charset(decision); }
  void on_body_line(const BodyLine& line) override { next_.on_body_line(line); }
  Verdict on_resync(const ResyncEvent& e) override { return next_.on_resync(e); }
  void on_trailer_chunk(const TrailerChunkEvent& e) override { next_.on_trailer_chunk(e); }
  void on_trailer(const TrailerEvent& e) override { next_.on_trailer(e); }
  void on_bytes(const BytesEvent& e) override { next_.on_bytes(e); }
  void on_ignored_bytes(const BytesEvent& e) override { next_.on_ignored_bytes(e); }
  void on_end(const PacketEndEvent& e) override {
    if (in_text_) {
      parser_.finish(*this);
      in_text_ = false;
    }
    next_.on_end(e);
  }

 private:
  // Whether a text's leading lines (an AREA line, kludges) may begin these first bytes.
  static bool may_lead(std::string_view bytes) { return !bytes.empty() && (bytes[0] == '\x01' || bytes[0] == 'A'); }
  void on_line(const BodyLine& line) override { next_.on_body_line(line); }
  void on_ignored(uint64_t offset, std::string_view bytes) override { next_.on_ignored_bytes({offset, bytes}); }

  PacketConsumer& next_;
  MessageBodyParser parser_;
  KludgeFilter* filter_;
  Charset fallback_;
  CharsetDecision charset_;
  uint64_t mark_free_from_ = 0, mark_free_to_ = 0;  // file offsets the decision found without ^A
  uint64_t message_fixed_end_ = 0;  // where the message's look-ahead starts
  bool in_text_ = false;
};

}  // namespace vornex
