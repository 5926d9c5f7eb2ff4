// The words for bundle and member problems, with the limits they name.
#include "archive/bundle_problem_text.h"

namespace vornex {

namespace {

// Limits are powers of two of a MiB or more, so they read best in MiB.
std::string mib(uint64_t bytes) {
  // A whole number of MiB loses its low 20 bits without loss: 268435456 gives "256 MiB". Anything
  // else, such as 1500000, is printed in bytes, so the text never rounds a limit. Zero comes out
  // as "0 MiB".
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string bundle_problem_text(const BundleProblem& problem, ArchiveFormat format, const BundleLimits& limits) {
  switch (problem.kind) {
    case BundleProblemKind::none:
    case BundleProblemKind::read_error: return {};
    case BundleProblemKind::not_an_archive: return "not an archive";
    case BundleProblemKind::unsupported: return "no reader for this format";
    case BundleProblemKind::needs_seek: return "the format needs a file that can seek, not a stream";
    // The reader fills this detail when it stops, with its own words or with libarchive's message
    // already made into one line.
    case BundleProblemKind::damaged: return problem.detail;
    case BundleProblemKind::too_many_members: return "more than " + std::to_string(limits.max_members) + " members";
    case BundleProblemKind::unpacked_limit: return "more than " + mib(limits.max_unpacked) + " unpacked";
    // The reader tests this ratio only once the unpacked bytes pass `ratio_floor`, so a small
    // archive may exceed it unreported.
    case BundleProblemKind::ratio_limit:
      return "unpacked over " + std::to_string(limits.max_ratio) + " times its packed size";
    case BundleProblemKind::dictionary_limit:
      // A ZIP comes under this cap only after a member that is neither stored nor deflated, so the
      // text names the method; for 7z and RAR the format itself is the reason.
      if (format == ArchiveFormat::zip)
        return "more than " + mib(limits.max_dictionary_unpacked) + " unpacked by a method other than deflate";
      return "more than " + mib(limits.max_dictionary_unpacked) + " unpacked from a " +
             std::string(archive_format_info(format).name) + " archive";
    case BundleProblemKind::header_limit: return "a header of more than " + mib(limits.max_header_size);
    case BundleProblemKind::header_method: return "its header is packed with a method other than LZMA";
    case BundleProblemKind::cannot_step_over:
      return "an entry passed over gives its sizes only after its data, and only unpacking it would find its end";
    case BundleProblemKind::skipped_limit:
      // The shift rounds down: a limit of 1536 bytes would read as 1 KiB.
      return "entries that are no files hold more than " + std::to_string(limits.max_skipped_packed >> 10) +
             " KiB of packed data";
  }
  return {};
}

std::string member_problem_text(const BundleMember& member, const BundleLimits& limits) {
  switch (member.problem) {
    case MemberProblem::none:
    case MemberProblem::archive_stopped: return {};
    case MemberProblem::declared_too_large:
      // The size is dereferenced unchecked: `next()` sets this problem only after finding
      // `declared_size` present.
      return "declares " + std::to_string(*member.declared_size) + " bytes, over the limit of " +
             mib(limits.max_member_size) + "; not read";
    // Found while reading, when a one-byte probe at the limit still returned data; the bytes
    // before it were already handed out.
    case MemberProblem::too_large: return "over the limit of " + mib(limits.max_member_size) + "; read no further";
    case MemberProblem::not_a_file: return "not a regular file; not read";
    case MemberProblem::encrypted: return "encrypted; not read";
    case MemberProblem::ppmd: return "packed with PPMd, which is not unpacked here";
    case MemberProblem::damaged: return member.detail.empty() ? "damaged" : member.detail;
  }
  return {};
}

std::string unread_member_text(const BundleProblem& problem) {
  switch (problem.kind) {
    case BundleProblemKind::read_error: return "the archive could not be read; not read";
    case BundleProblemKind::damaged: return "the archive is damaged there; not read";
    // `none` would land here too, so call this only once the archive has stopped.
    default: return "over the archive's limit; not read";
  }
}

}  // namespace vornex
