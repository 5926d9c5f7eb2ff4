// The bundle reader over libarchive's callback interface: the caller's source in, members out.
#include "archive/bundle_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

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

std::string archive_text(struct archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unreadable archive";
}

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
  void stop(BundleProblemKind kind, std::string detail = {});
  void fail_from_archive();
  bool finish_member();
  std::optional<BundleProblemKind> over_archive_limit() const;
  long unpack(uint8_t* into, size_t size);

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
    return static_cast<la_ssize_t>(n);
  }
  const long n = self->source_.read(self->raw_.data(), self->raw_.size());
  if (n < 0) {
    self->source_errno_ = self->source_.error() ? self->source_.error() : EIO;
    archive_set_error(a, self->source_errno_, "the archive could not be read");
    return ARCHIVE_FATAL;
  }
  self->raw_read_ += static_cast<uint64_t>(n);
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
  format_ = detect_archive({raw_.data(), pending_});
  if (!format_) return stop(BundleProblemKind::not_an_archive);
  if (!archive_format_info(*format_).readable) return stop(BundleProblemKind::unsupported);
  if (*format_ == ArchiveFormat::sevenzip && !seekable_) return stop(BundleProblemKind::needs_seek);

  archive_ = archive_read_new();
  if (!archive_ || !enable_formats(archive_) || !keep_lha_names(archive_))
    return stop(BundleProblemKind::damaged, "libarchive could not start");
  archive_read_set_callback_data(archive_, this);
  archive_read_set_read_callback(archive_, read_raw);
  if (seekable_) archive_read_set_seek_callback(archive_, seek_raw);
  if (archive_read_open1(archive_) != ARCHIVE_OK) fail_from_archive();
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

long BundleReader::Impl::read(uint8_t* into, size_t size) {
  const Utf8Locale utf8;
  if (state_ != State::streaming) {
    if (member_.problem == MemberProblem::none) return 0;
    data_errno_ = member_.problem == MemberProblem::too_large ? EFBIG : EIO;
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
    data_errno_ = member_.problem == MemberProblem::too_large ? EFBIG : EIO;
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
// Only a member passed over by its header in a format with a small window is left to libarchive's
// skip, which steps over its declared compressed size without unpacking it.
bool BundleReader::Impl::finish_member() {
  const bool passed_over = state_ == State::before;
  if (passed_over && !archive_format_info(*format_).large_dictionary) return true;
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
  const int status = archive_read_next_header(archive_, &entry);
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
  if (*format_ == ArchiveFormat::zip) {
    const char* method = archive_format_name(archive_);
    large_window_ = large_window_ || !method ||
                    (!std::strstr(method, "(deflation)") && !std::strstr(method, "(uncompressed)"));
  }
  if (archive_entry_size_is_set(entry))
    member_.declared_size = static_cast<uint64_t>(archive_entry_size(entry));

  state_ = State::before;
  if (archive_entry_filetype(entry) != AE_IFREG) {
    member_.problem = MemberProblem::not_a_file;
  } else if (archive_entry_is_encrypted(entry)) {
    member_.problem = MemberProblem::encrypted;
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
