// Reads the members of a mail bundle (ZIP, 7z, RAR, LHA) through libarchive, one stream at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive_format.h"
#include "packet/byte_reader.h"

namespace vornex {

// Nothing of an archive is written to disk and no member is ever held whole: memory is libarchive's
// read-ahead and the format's decoder state. Most of these limits are there for the time a hostile
// archive could take; only the large dictionaries need one for memory.
struct BundleLimits {
  // A member declaring more than this is passed over unread; one that streams more ends with
  // MemberProblem::too_large at this many bytes. Packets in bundles run to a few MiB at most.
  uint64_t max_member_size = 64ull << 20;
  // Bytes unpacked from one archive, members read or passed over alike: the bound on a bomb.
  uint64_t max_unpacked = 256ull << 20;
  // Unpacked bytes over raw bytes read, checked once past ratio_floor: a bomb (deflate reaches
  // 1032:1) stops early, while mail text (3:1 to 10:1) and small, highly repetitive members pass.
  uint64_t max_ratio = 200;
  uint64_t ratio_floor = 1ull << 20;
  // Members per archive, those passed over included.
  uint64_t max_members = 10000;
  // Unpacked bytes from one 7z or RAR archive. Their decoders keep a history window of the
  // archive's dictionary size (7z: up to 4 GiB, reserved as address space at once; libarchive 3.6
  // refuses RAR5 windows over 64 MiB and caps RAR 2.x-4.x windows at 4 MiB, PPMd models at their
  // declared size), but touch it only as they unpack, so the memory they add stays
  // near this many bytes. Measured for 7z by a bare reader: 6.7 MiB peak at 1 MiB, 7.7 at 2 MiB,
  // the same when the archive declares a 4 GiB dictionary. 1 MiB leaves the rest of a run room
  // inside 8 MiB; a larger 7z or RAR bundle is reported as over this limit. A ZIP member packed
  // otherwise than stored or deflated puts its archive under the same cap.
  uint64_t max_dictionary_unpacked = 1ull << 20;
  // A 7z header, as stored and as unpacked. libarchive holds it whole and builds a table of every
  // entry it lists when the archive is opened, before max_members can apply; so the header is
  // read first, its sizes and its count of entries checked. 10000 packets take some 450 KiB.
  uint64_t max_header_size = 1ull << 20;
  // Packed bytes libarchive's skip may step over in one archive for ZIP entries that are no files
  // (a directory) and whose sizes follow their data: no data of theirs is handed out, yet the skip
  // inflates them to find their end. Deflate unpacks at most 1032 times this; a legitimate
  // directory holds two bytes.
  uint64_t max_skipped_packed = 16u << 10;
};

enum class BundleProblemKind {
  none,              // the archive ended cleanly (or has not yet)
  not_an_archive,    // no known signature at its start
  unsupported,       // a known format that libarchive cannot read (ARJ, ARC)
  needs_seek,        // a 7z archive from a source that cannot seek
  damaged,           // libarchive's message says what
  read_error,        // the source failed; error is its errno
  too_many_members,  // over BundleLimits::max_members
  unpacked_limit,    // over max_unpacked
  ratio_limit,       // over max_ratio
  dictionary_limit,  // over max_dictionary_unpacked
  header_limit,      // a 7z header over max_header_size
  header_method,     // a 7z header packed otherwise than with LZMA, LZMA2 or not at all
  cannot_step_over,  // a member not read whose end only its decoder could find (PPMd, sizes after the data)
  skipped_limit,     // over max_skipped_packed
};

struct BundleProblem {
  BundleProblemKind kind = BundleProblemKind::none;
  std::string detail;  // libarchive's text for damage, else empty
  int error = 0;       // the source's errno for read_error
};

enum class MemberProblem {
  none,
  declared_too_large,  // passed over unread: its header declares more than max_member_size
  too_large,           // its data stopped at max_member_size; the archive goes on
  not_a_file,          // a directory, link or device entry, passed over
  encrypted,           // passed over
  ppmd,                // packed with PPMd, whose model may take the memory it declares: passed over
  damaged,             // its data failed to unpack; detail says why
  archive_stopped,     // the archive hit a problem while this member streamed; problem() says
};

struct BundleMember {
  uint64_t index = 0;  // 1 for the archive's first entry
  std::string name;    // the bytes the archive stores, any bytes at all: a name, never a path
  std::optional<uint64_t> declared_size;
  MemberProblem problem = MemberProblem::none;
  std::string detail;       // libarchive's text when the data was damaged
  uint64_t bytes_read = 0;  // handed out by data() so far
};

class BundleReader {
 public:
  // Streams the archive; ZIP is read from its local headers, so a pipe serves, but 7z cannot be.
  explicit BundleReader(ByteSource& source, const BundleLimits& limits = {});
  explicit BundleReader(SeekableSource& source, const BundleLimits& limits = {});
  ~BundleReader();
  BundleReader(const BundleReader&) = delete;
  BundleReader& operator=(const BundleReader&) = delete;

  // The format its first bytes show; nothing for not_an_archive.
  std::optional<ArchiveFormat> format() const;

  // Moves to the next entry in archive order. Entries passed over come too, with their problem
  // set and no data, so that each can be reported. False at the archive's end or after a problem.
  bool next();
  const BundleMember& member() const;
  // The current member's bytes, forward only: 0 at its end, -1 when it fails (member().problem
  // says why, and problem() for archive_stopped; error() is EFBIG at a limit, the source's errno
  // when the archive could not be read, EIO for damage). Valid until next().
  ByteSource& data();
  // Why the archive stopped; kind none after a clean end.
  const BundleProblem& problem() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornex
