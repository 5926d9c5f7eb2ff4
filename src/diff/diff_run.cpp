// Two walks of each packet at most: the second only when texts differ, for their lines.
#include "diff/diff_run.h"

#include "diff/diff_output.h"
#include "diff/packet_diff.h"
#include "diff/packet_digest.h"

namespace vornex {

namespace {

bool digest(const std::string& operand, const DiffIgnore& ignore, std::set<uint64_t> keep, PacketDigest& into,
            const PacketWalk& walk, std::string& why) {
  into = PacketDigest{};
  PacketDigester digester(into, ignore, std::move(keep));
  if (walk(operand, digester, why)) return true;
  if (!why.empty()) why = operand + ": " + why;
  return false;
}

}  // namespace

DiffOutcome run_diff(const std::string& a, const std::string& b, const DiffOptions& options, const PacketWalk& walk,
                     platform::OutputSink& out, std::string& why) {
  PacketDigest da, db;
  if (!digest(a, options.ignore, {}, da, walk, why) || !digest(b, options.ignore, {}, db, walk, why)) {
    return DiffOutcome::unreadable;
  }
  std::vector<MessagePair> pairs = align_messages(da, db);
  std::set<uint64_t> lines_a, lines_b;
  texts_to_read(pairs, lines_a, lines_b);
  if (!lines_a.empty()) {
    // Walked again for the lines of the texts that differ; the pairs stay, pointing into the
    // first digests, which take the lines.
    PacketDigest la, lb;
    if (!digest(a, options.ignore, lines_a, la, walk, why) || !digest(b, options.ignore, lines_b, lb, walk, why)) {
      return DiffOutcome::unreadable;
    }
    take_lines(la, da);
    take_lines(lb, db);
  }
  std::vector<Change> changes = compare_packets(da, db, pairs, options.ignore);
  if (options.json) {
    write_changes_json(changes, options.ignore, options.charset, out);
  } else {
    write_changes_text(changes, options.ignore, out);
  }
  return changes.empty() ? DiffOutcome::same : DiffOutcome::differ;
}

}  // namespace vornex
