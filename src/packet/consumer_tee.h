// Two consumers behind one: every event to the first, then to the second.
#pragma once

#include "packet_decoder.h"

namespace vornex {

// The run's and the inputs' events to two consumers, the first first; what a packet holds is
// left to the class that derives, which may give some of it to one of them alone.
class InputEventsTee : public PacketConsumer {
 public:
  InputEventsTee(PacketConsumer& first, PacketConsumer& second) : first_(first), second_(second) {}

  void on_run_begin() override {
    first_.on_run_begin();
    second_.on_run_begin();
  }
  void on_search_begin(const SearchEvent& e) override {
    first_.on_search_begin(e);
    second_.on_search_begin(e);
  }
  void on_search_end(const SearchEvent& e) override {
    first_.on_search_end(e);
    second_.on_search_end(e);
  }
  void on_input_begin(const InputBeginEvent& e) override {
    first_.on_input_begin(e);
    second_.on_input_begin(e);
  }
  void on_archive_begin(const ArchiveBeginEvent& e) override {
    first_.on_archive_begin(e);
    second_.on_archive_begin(e);
  }
  void on_archive_end(const ArchiveEndEvent& e) override {
    first_.on_archive_end(e);
    second_.on_archive_end(e);
  }
  void on_input_problem(const InputProblemEvent& e) override {
    first_.on_input_problem(e);
    second_.on_input_problem(e);
  }
  void on_run_end() override {
    first_.on_run_end();
    second_.on_run_end();
  }
  bool stopped() const override { return first_.stopped() || second_.stopped(); }

 protected:
  PacketConsumer& first_;
  PacketConsumer& second_;
};

// The answer is the stronger of the two: end_run over abandon_packet over skip_text over go_on.
// A view puts the checks first, so that what they find about an event is known before the view
// handles it, and the view writes the problems at their place in its own output.
class ConsumerTee final : public InputEventsTee {
 public:
  ConsumerTee(PacketConsumer& first, PacketConsumer& second) : InputEventsTee(first, second) {}


  Verdict on_header(const HeaderEvent& e) override {
    Verdict a = first_.on_header(e);
    return both(a, second_.on_header(e));
  }
  Verdict on_message_start(const MessageStartEvent& e) override {
    Verdict a = first_.on_message_start(e);
    return both(a, second_.on_message_start(e));
  }
  Verdict on_message_header(const MessageHeaderEvent& e) override {
    Verdict a = first_.on_message_header(e);
    return both(a, second_.on_message_header(e));
  }
  Verdict on_string(const StringFieldEvent& e) override {
    Verdict a = first_.on_string(e);
    return both(a, second_.on_string(e));
  }
  Verdict on_text(const TextChunkEvent& e) override {
    Verdict a = first_.on_text(e);
    return both(a, second_.on_text(e));
  }
  void on_message_charset(const CharsetDecision& decision) override {
    first_.on_message_charset(decision);
    second_.on_message_charset(decision);
  }
  void on_body_line(const BodyLine& line) override {
    first_.on_body_line(line);
    second_.on_body_line(line);
  }
  Verdict on_resync(const ResyncEvent& e) override {
    Verdict a = first_.on_resync(e);
    return both(a, second_.on_resync(e));
  }
  void on_trailer_chunk(const TrailerChunkEvent& e) override {
    first_.on_trailer_chunk(e);
    second_.on_trailer_chunk(e);
  }
  void on_trailer(const TrailerEvent& e) override {
    first_.on_trailer(e);
    second_.on_trailer(e);
  }
  void on_bytes(const BytesEvent& e) override {
    first_.on_bytes(e);
    second_.on_bytes(e);
  }
  void on_ignored_bytes(const BytesEvent& e) override {
    first_.on_ignored_bytes(e);
    second_.on_ignored_bytes(e);
  }
  void on_end(const PacketEndEvent& e) override {
    first_.on_end(e);
    second_.on_end(e);
  }

 private:
  // The verdicts are declared from the weakest to the strongest. Each caller takes the first's
  // answer before it asks the second: the order of a call's arguments is not the order they
  // are evaluated in.
  static Verdict both(Verdict a, Verdict b) { return a > b ? a : b; }
};

}  // namespace vornex
