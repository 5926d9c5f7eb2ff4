// The bundle reader over libarchive's callback interface: the caller's source in, members out.
#include "archive/bundle_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>
#include <vector>

#include "archive/sevenzip_header.h"
#include "archive/zip_directory.h"

namespace vornex {

namespace {

constexpr size_t RAW_BLOCK = 1 << 16;
constexpr size_t DRAIN_BLOCK = 1 << 14;

// Only the formats mail bundles come in, by name: the "all" calls would bring in readers that open
// paths named inside the archive (mtree) and filters that run external programs.
bool enable_formats(struct archive* a) {
  return archive_read_support_format_zip_streamable(a) >= ARCHIVE_WARN &&
         archive_read_support_format_7zip(a) >= ARCHIVE_WARN &&
         archive_read_support_format_rar(a) >= ARCHIVE_WARN &&
         archive_read_support_format_rar5(a) >= ARCHIVE_WARN &&
         archive_read_support_format_lha(a) >= ARCHIVE_WARN;
}

// libarchive converts names through the locale's character set, so a name's bytes would depend on
// the process's locale and a C locale fails every non-ASCII LHA name. A UTF-8 locale for this
// thread alone, while libarchive works, makes names the same everywhere.
class Utf8Locale {
 public:
  Utf8Locale() : previous_(utf8() ? uselocale(utf8()) : nullptr) {}
  ~Utf8Locale() {
    if (previous_) uselocale(previous_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  static locale_t utf8() {
    static const locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return made;
  }
  locale_t previous_;
};

// LHA's names are converted to Unicode on the way in, and libarchive guesses CP932 for them, which
// fails on the CP866 names of Russian mail. Read as Latin-1, every byte is one character that
// name_bytes() turns back into that byte.
bool keep_lha_names(struct archive* a) {
  return archive_read_set_format_option(a, "lha", "hdrcharset", "ISO-8859-1") == ARCHIVE_OK;
}

// The stored bytes: a ZIP name not flagged UTF-8 comes unconverted; where the format stores
// Unicode (a flagged ZIP name, 7z, RAR) its UTF-8 when the locale cannot show it.
std::string name_bytes(struct archive_entry* entry, ArchiveFormat format) {
  if (format == ArchiveFormat::lha) {
    std::string name;
    if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
      for (; *wide; ++wide) name.push_back(static_cast<char>(*wide & 0xFF));
    }
    return name;
  }
  const char* name = archive_entry_pathname(entry);
  if (!name) name = archive_entry_pathname_utf8(entry);
  return name ? name : "";
}

std::string one_line_text(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string line;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      line.push_back(c);
      continue;
    }
    static constexpr char HEX[] = "0123456789ABCDEF";
    line += "\\x";
    line.push_back(HEX[byte >> 4]);
    line.push_back(HEX[byte & 0xF]);
  }
  return line;
}

// libarchive's messages are meant for a terminal and some end in a line feed: a problem is one
// line in every view, so trailing white space goes and any other control byte is escaped.
std::string archive_text(struct archive* a) {
  const char* text = archive_error_string(a);
  return text ? one_line_text(text) : "unreadable archive";
}

// A ZIP local header's flags, bit 3 set when the sizes follow the data in a descriptor.
constexpr uint16_t ZIP_SIZES_AFTER_DATA = 0x0008;

}  // namespace

class BundleReader::Impl final : public ByteSource {
 public:
  Impl(ByteSource& source, SeekableSource* seekable, const BundleLimits& limits)
      : source_(source), seekable_(seekable), limits_(limits), raw_(RAW_BLOCK) {
    open();
  }
  ~Impl() override {
    if (archive_) archive_read_free(archive_);
  }

  std::optional<ArchiveFormat> format_;
  BundleMember member_;
  BundleProblem problem_;

  bool next();
  long read(uint8_t* into, size_t size) override;
  int error() const override { return data_errno_; }

 private:
  enum class State { before, streaming, member_done, finished };

  void open();
  bool check_sevenzip_header();
  void read_zip_links();
  std::optional<std::vector<uint8_t>> read_at(uint64_t offset, uint64_t size);
  bool zip_sizes_after_data() const;
  void stop(BundleProblemKind kind, std::string detail = {});
  void fail_from_archive();
  bool finish_member();
  std::optional<BundleProblemKind> over_archive_limit() const;
  long unpack(uint8_t* into, size_t size);
  int member_errno() const;

  static la_ssize_t read_raw(struct archive*, void* self, const void** buffer);
  static la_int64_t seek_raw(struct archive*, void* self, la_int64_t offset, int whence);

  ByteSource& source_;
  SeekableSource* seekable_;
  BundleLimits limits_;
  struct archive* archive_ = nullptr;
  std::vector<uint8_t> raw_;
  size_t pending_ = 0;  // bytes of raw_ read for the signature, not yet given to libarchive
  uint64_t raw_read_ = 0;
  uint64_t unpacked_ = 0;
  int source_errno_ = 0;
  int data_errno_ = 0;
  State state_ = State::before;
  // Where the block last handed to libarchive lies in the source, so a ZIP local header in it can
  // be looked at; position_ is the source's own offset.
  uint64_t position_ = 0;
  uint64_t block_start_ = 0;
  size_t block_length_ = 0;
  // The 7z entries packed with PPMd, from the header read ahead.
  std::vector<uint64_t> ppmd_entries_;
  // Where the ZIP entries its central directory calls symbolic links begin, sorted.
  std::vector<uint64_t> zip_links_;
  // The current ZIP member is stored or deflated.
  bool plain_method_ = false;
  // While libarchive's skip steps over an entry that is no file: the packed bytes it may still
  // take, and whether it asked for more.
  bool guarded_skip_ = false;
  uint64_t skip_allowance_ = 0;
  bool skip_refused_ = false;
  uint64_t skipped_packed_ = 0;
  // A ZIP member packed otherwise than stored or deflated (LZMA, XZ, bzip2, PPMd, zstd) keeps a
  // window as large as a 7z's, so from then on the archive is capped as a 7z is.
  bool large_window_ = false;
};

la_ssize_t BundleReader::Impl::read_raw(struct archive* a, void* self_, const void** buffer) {
  auto* self = static_cast<Impl*>(self_);
  *buffer = self->raw_.data();
  if (self->pending_ > 0) {
    const size_t n = self->pending_;
    self->pending_ = 0;
    self->block_start_ = 0;
    self->block_length_ = n;
    return static_cast<la_ssize_t>(n);
  }
  if (self->guarded_skip_ && self->skip_allowance_ == 0) {
    self->skip_refused_ = true;
    archive_set_error(a, EFBIG, "an entry passed over holds too much data");
    return ARCHIVE_FATAL;
  }
  const size_t wanted = self->guarded_skip_ ? std::min<uint64_t>(self->raw_.size(), self->skip_allowance_)
                                            : self->raw_.size();
  const long n = self->source_.read(self->raw_.data(), wanted);
  if (n < 0) {
    self->source_errno_ = self->source_.error() ? self->source_.error() : EIO;
    archive_set_error(a, self->source_errno_, "the archive could not be read");
    return ARCHIVE_FATAL;
  }
  self->raw_read_ += static_cast<uint64_t>(n);
  if (self->guarded_skip_) self->skip_allowance_ -= static_cast<uint64_t>(n);
  if (n == 0) return 0;
  self->block_start_ = self->position_;
  self->block_length_ = static_cast<size_t>(n);
  self->position_ += static_cast<uint64_t>(n);
  return n;
}

la_int64_t BundleReader::Impl::seek_raw(struct archive* a, void* self_, la_int64_t offset, int whence) {
  auto* self = static_cast<Impl*>(self_);
  // Bytes read for the signature and not yet handed over put the source ahead of libarchive.
  if (self->pending_ > 0 && whence == SEEK_CUR) offset -= static_cast<la_int64_t>(self->pending_);
  self->pending_ = 0;
  const int64_t at = self->seekable_->seek(offset, whence);
  if (at < 0) {
    self->source_errno_ = self->seekable_->error() ? self->seekable_->error() : EIO;
    archive_set_error(a, self->source_errno_, "the archive could not be read");
    return ARCHIVE_FATAL;
  }
  self->position_ = static_cast<uint64_t>(at);
  self->block_length_ = 0;
  return at;
}

void BundleReader::Impl::open() {
  const Utf8Locale utf8;
  while (pending_ < ARCHIVE_SIGNATURE_BYTES) {
    const long n = source_.read(raw_.data() + pending_, raw_.size() - pending_);
    if (n < 0) {
      source_errno_ = source_.error() ? source_.error() : EIO;
      return stop(BundleProblemKind::read_error);
    }
    if (n == 0) break;
    pending_ += static_cast<size_t>(n);
  }
  raw_read_ = pending_;
  position_ = pending_;
  format_ = detect_archive({raw_.data(), pending_});
  if (!format_) return stop(BundleProblemKind::not_an_archive);
  if (!archive_format_info(*format_).readable) return stop(BundleProblemKind::unsupported);
  if (*format_ == ArchiveFormat::sevenzip && !seekable_) return stop(BundleProblemKind::needs_seek);
  if (*format_ == ArchiveFormat::sevenzip && !check_sevenzip_header()) return;
  if (*format_ == ArchiveFormat::zip && seekable_) read_zip_links();
  if (state_ == State::finished) return;

  archive_ = archive_read_new();
  if (!archive_ || !enable_formats(archive_) || !keep_lha_names(archive_))
    return stop(BundleProblemKind::damaged, "libarchive could not start");
  archive_read_set_callback_data(archive_, this);
  archive_read_set_read_callback(archive_, read_raw);
  if (seekable_) archive_read_set_seek_callback(archive_, seek_raw);
  if (archive_read_open1(archive_) != ARCHIVE_OK) fail_from_archive();
}

// A source's bytes at an offset, for the 7z header read ahead; nothing when they are not all there.
std::optional<std::vector<uint8_t>> BundleReader::Impl::read_at(uint64_t offset, uint64_t size) {
  if (offset > INT64_MAX || seekable_->seek(static_cast<int64_t>(offset), SEEK_SET) < 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (size_t filled = 0; filled < bytes.size();) {
    const long n = source_.read(bytes.data() + filled, bytes.size() - filled);
    if (n <= 0) return std::nullopt;
    filled += static_cast<size_t>(n);
  }
  return bytes;
}

// libarchive unpacks a 7z's header and lists all its entries when the archive is opened: the
// header's sizes and its count of entries are checked first, and the entries PPMd unpacks noted.
// The source is left where libarchive expects it. False when the archive is refused.
bool BundleReader::Impl::check_sevenzip_header() {
  const std::optional<SevenZipStart> start = sevenzip_start({raw_.data(), pending_});
  if (!start) return true;  // libarchive says what is wrong with it
  if (start->header_size > limits_.max_header_size) {
    stop(BundleProblemKind::header_limit);
    return false;
  }
  auto refuse = [this](BundleProblemKind kind, std::string detail = {}) {
    stop(kind, std::move(detail));
    return false;
  };
  std::optional<std::vector<uint8_t>> bytes = read_at(start->header_offset, start->header_size);
  if (!bytes) return refuse(BundleProblemKind::damaged, "the header lies past the end of the archive");
  SevenZipHeader header = read_sevenzip_header(*bytes, limits_.max_members);
  if (const auto* encoded = std::get_if<SevenZipEncodedHeader>(&header)) {
    if (encoded->unpack_size > limits_.max_header_size || encoded->pack_size > limits_.max_header_size)
      return refuse(BundleProblemKind::header_limit);
    if (encoded->method != SevenZipMethod::copy && encoded->method != SevenZipMethod::lzma &&
        encoded->method != SevenZipMethod::lzma2)
      return refuse(BundleProblemKind::header_method);
    bytes.reset();
    if (encoded->pack_offset > INT64_MAX || seekable_->seek(static_cast<int64_t>(encoded->pack_offset), SEEK_SET) < 0)
      return refuse(BundleProblemKind::damaged, "the header lies past the end of the archive");
    bytes = unpack_sevenzip_header(*encoded, source_);
    if (!bytes) return refuse(BundleProblemKind::damaged, "the header does not unpack");
    header = read_sevenzip_header(*bytes, limits_.max_members);
    if (std::holds_alternative<SevenZipEncodedHeader>(header)) header = SevenZipDamaged{};
  }
  if (std::holds_alternative<SevenZipDamaged>(header)) return refuse(BundleProblemKind::damaged, "damaged header");
  SevenZipListing& listing = std::get<SevenZipListing>(header);
  if (listing.entries > limits_.max_members) return refuse(BundleProblemKind::too_many_members);
  ppmd_entries_ = std::move(listing.ppmd_entries);
  // libarchive is handed the bytes read for the signature first, then the source from after them.
  if (seekable_->seek(static_cast<int64_t>(pending_), SEEK_SET) < 0) {
    source_errno_ = seekable_->error() ? seekable_->error() : EIO;
    return refuse(BundleProblemKind::read_error);
  }
  return true;
}

// The links a ZIP from a file that seeks records in its central directory. Only a directory up
// to the header limit is read: a larger one leaves each link to be read as the file it looks like,
// its target as data. The source is left after the bytes read for the signature.
void BundleReader::Impl::read_zip_links() {
  const int64_t end = seekable_->seek(0, SEEK_END);
  if (end > 0) {
    const uint64_t tail_size = std::min<uint64_t>(static_cast<uint64_t>(end), ZIP_END_SEARCH);
    std::optional<std::vector<uint8_t>> tail = read_at(static_cast<uint64_t>(end) - tail_size, tail_size);
    const std::optional<ZipDirectory> directory = tail ? find_zip_directory(*tail) : std::nullopt;
    tail.reset();
    if (directory && directory->size <= limits_.max_header_size) {
      if (std::optional<std::vector<uint8_t>> bytes = read_at(directory->offset, directory->size))
        zip_links_ = zip_link_offsets(*bytes);
    }
  }
  if (seekable_->seek(static_cast<int64_t>(pending_), SEEK_SET) < 0) {
    source_errno_ = seekable_->error() ? seekable_->error() : EIO;
    stop(BundleProblemKind::read_error);
  }
}

// Whether the current ZIP member's sizes follow its data, from its local header's flags while the
// block holding them is still at hand; true when it is not, as the safe answer.
bool BundleReader::Impl::zip_sizes_after_data() const {
  const la_int64_t at = archive_read_header_position(archive_);
  if (at < 0 || static_cast<uint64_t>(at) < block_start_ ||
      static_cast<uint64_t>(at) + 8 > block_start_ + block_length_)
    return true;
  const uint8_t* header = raw_.data() + (static_cast<uint64_t>(at) - block_start_);
  if (std::memcmp(header, "PK\x03\x04", 4) != 0) return true;
  return ((header[6] | header[7] << 8) & ZIP_SIZES_AFTER_DATA) != 0;
}

void BundleReader::Impl::stop(BundleProblemKind kind, std::string detail) {
  problem_ = {kind, std::move(detail), kind == BundleProblemKind::read_error ? source_errno_ : 0};
  state_ = State::finished;
}

void BundleReader::Impl::fail_from_archive() {
  if (source_errno_ != 0) return stop(BundleProblemKind::read_error);
  stop(BundleProblemKind::damaged, archive_text(archive_));
}

std::optional<BundleProblemKind> BundleReader::Impl::over_archive_limit() const {
  if (unpacked_ > limits_.max_unpacked) return BundleProblemKind::unpacked_limit;
  if ((archive_format_info(*format_).large_dictionary || large_window_) &&
      unpacked_ > limits_.max_dictionary_unpacked)
    return BundleProblemKind::dictionary_limit;
  if (unpacked_ > limits_.ratio_floor && unpacked_ / std::max<uint64_t>(raw_read_, 1) >= limits_.max_ratio)
    return BundleProblemKind::ratio_limit;
  return std::nullopt;
}

// Every byte libarchive unpacks passes here and is counted against the archive's limits.
long BundleReader::Impl::unpack(uint8_t* into, size_t size) {
  const la_ssize_t n = archive_read_data(archive_, into, size);
  if (n < 0) {
    if (source_errno_ != 0) {
      stop(BundleProblemKind::read_error);
      member_.problem = MemberProblem::archive_stopped;
    } else {
      member_.problem = MemberProblem::damaged;
      member_.detail = archive_text(archive_);
    }
    return -1;
  }
  unpacked_ += static_cast<uint64_t>(n);
  if (const auto over = over_archive_limit()) {
    stop(*over);
    member_.problem = MemberProblem::archive_stopped;
    return -1;
  }
  return static_cast<long>(n);
}

// Why the member's data failed, as an errno: a limit is EFBIG, the archive's own read error its
// errno, damage EIO.
int BundleReader::Impl::member_errno() const {
  switch (member_.problem) {
    case MemberProblem::too_large: return EFBIG;
    case MemberProblem::archive_stopped:
      if (problem_.kind == BundleProblemKind::read_error) return problem_.error != 0 ? problem_.error : EIO;
      if (problem_.kind == BundleProblemKind::damaged) return EIO;
      return EFBIG;
    default: return EIO;
  }
}

long BundleReader::Impl::read(uint8_t* into, size_t size) {
  const Utf8Locale utf8;
  if (state_ != State::streaming) {
    if (member_.problem == MemberProblem::none) return 0;
    data_errno_ = member_errno();
    return -1;
  }
  const uint64_t allowed = limits_.max_member_size - std::min(member_.bytes_read, limits_.max_member_size);
  // At the limit, one byte more tells a member that ends there from one that goes on.
  uint8_t probe;
  const bool probing = allowed == 0;
  const long n =
      probing ? unpack(&probe, 1) : unpack(into, static_cast<size_t>(std::min<uint64_t>(size, allowed)));
  if (n > 0 && probing) member_.problem = MemberProblem::too_large;
  if (n < 0 || (n > 0 && probing)) {
    if (state_ == State::streaming) state_ = State::member_done;
    data_errno_ = member_errno();
    return -1;
  }
  if (n == 0) {
    state_ = State::member_done;
    return 0;
  }
  member_.bytes_read += static_cast<uint64_t>(n);
  return n;
}

// Reads what the consumer left of a member, so that libarchive never unpacks an uncounted byte.
// A member passed over by its header is left to libarchive's skip only where the skip steps over
// its compressed size without unpacking it: LHA, and a ZIP member whose sizes come before its data.
// An encrypted member cannot be unpacked, and a PPMd one is never run: the skip steps over them.
bool BundleReader::Impl::finish_member() {
  const bool passed_over = state_ == State::before;
  if (member_.problem == MemberProblem::encrypted) return true;
  if (member_.problem == MemberProblem::ppmd) {
    if (*format_ != ArchiveFormat::zip || !zip_sizes_after_data()) return true;
    stop(BundleProblemKind::cannot_step_over);
    return false;
  }
  if (passed_over && *format_ == ArchiveFormat::lha) return true;
  if (passed_over && *format_ == ArchiveFormat::zip && !zip_sizes_after_data()) return true;
  // libarchive hands out no data of a directory; its skip inflates what there is.
  if (member_.problem == MemberProblem::not_a_file && *format_ == ArchiveFormat::zip) {
    if (!plain_method_) {
      stop(BundleProblemKind::cannot_step_over);
      return false;
    }
    guarded_skip_ = true;
    skip_allowance_ = limits_.max_skipped_packed - skipped_packed_;
    return true;
  }
  if (member_.problem == MemberProblem::damaged || member_.problem == MemberProblem::archive_stopped)
    return true;
  std::vector<uint8_t> scratch(DRAIN_BLOCK);
  for (;;) {
    const long n = unpack(scratch.data(), scratch.size());
    if (n == 0) return true;
    if (n < 0) return state_ != State::finished;
  }
}

bool BundleReader::Impl::next() {
  const Utf8Locale utf8;
  if (state_ == State::finished) return false;
  if (member_.index > 0 && !finish_member()) return false;
  if (state_ == State::finished) return false;

  struct archive_entry* entry = nullptr;
  const la_int64_t skipped_from = archive_read_header_position(archive_);
  const int status = archive_read_next_header(archive_, &entry);
  if (guarded_skip_) {
    guarded_skip_ = false;
    // What the block at hand already held was stepped over too.
    const uint64_t stepped = static_cast<uint64_t>(std::max<la_int64_t>(archive_read_header_position(archive_) - skipped_from, 0));
    const uint64_t allowed = limits_.max_skipped_packed - skipped_packed_;
    if (skip_refused_ || (status >= ARCHIVE_WARN && stepped > allowed)) {
      stop(BundleProblemKind::skipped_limit);
      return false;
    }
    skipped_packed_ += stepped;
  }
  if (status == ARCHIVE_EOF) {
    state_ = State::finished;
    return false;
  }
  if (status < ARCHIVE_WARN) {
    fail_from_archive();
    return false;
  }
  const uint64_t index = member_.index + 1;
  if (index > limits_.max_members) {
    stop(BundleProblemKind::too_many_members);
    return false;
  }
  member_ = BundleMember{};
  member_.index = index;
  member_.name = name_bytes(entry, *format_);
  // A ZIP's format name tells the current member's method: "ZIP 2.0 (deflation)".
  const char* method = *format_ == ArchiveFormat::zip ? archive_format_name(archive_) : nullptr;
  if (*format_ == ArchiveFormat::zip) {
    plain_method_ = method && (std::strstr(method, "(deflation)") || std::strstr(method, "(uncompressed)"));
    large_window_ = large_window_ || !plain_method_;
  }
  if (archive_entry_size_is_set(entry))
    member_.declared_size = static_cast<uint64_t>(archive_entry_size(entry));
  const bool ppmd = (method && std::strstr(method, "(ppmd")) ||
                    std::binary_search(ppmd_entries_.begin(), ppmd_entries_.end(), index);

  state_ = State::before;
  const la_int64_t header_at = archive_read_header_position(archive_);
  const bool link = header_at >= 0 &&
                    std::binary_search(zip_links_.begin(), zip_links_.end(), static_cast<uint64_t>(header_at));
  if (archive_entry_filetype(entry) != AE_IFREG || link) {
    member_.problem = MemberProblem::not_a_file;
  } else if (archive_entry_is_encrypted(entry)) {
    member_.problem = MemberProblem::encrypted;
  } else if (ppmd) {
    member_.problem = MemberProblem::ppmd;
  } else if (member_.declared_size && *member_.declared_size > limits_.max_member_size) {
    member_.problem = MemberProblem::declared_too_large;
  } else {
    state_ = State::streaming;
  }
  return true;
}

BundleReader::BundleReader(ByteSource& source, const BundleLimits& limits)
    : impl_(std::make_unique<Impl>(source, nullptr, limits)) {}
BundleReader::BundleReader(SeekableSource& source, const BundleLimits& limits)
    : impl_(std::make_unique<Impl>(source, &source, limits)) {}
BundleReader::~BundleReader() = default;

std::optional<ArchiveFormat> BundleReader::format() const { return impl_->format_; }
bool BundleReader::next() { return impl_->next(); }
const BundleMember& BundleReader::member() const { return impl_->member_; }
ByteSource& BundleReader::data() { return *impl_; }
const BundleProblem& BundleReader::problem() const { return impl_->problem_; }

}  // namespace vornex
