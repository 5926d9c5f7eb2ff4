// Walking the inputs: patterns against directory listings, files, standard input, bundles and their members.
#include "inputs/input_walker.h"

#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "archive/archive_format.h"
#include "archive/bundle_names.h"
#include "archive/bundle_problem_text.h"
#include "archive/bundle_reader.h"
#include "archive/member_path.h"
#include "inputs/bundle_input.h"
#include "inputs/classic_patterns.h"
#include "inputs/seen_files.h"
#include "packet/ascii.h"
#include "packet/byte_reader.h"
#include "platform/directory_listing.h"
#include "platform/fd_source.h"
#include "inputs/name_pattern.h"
#include "platform/input_file.h"

namespace vornex {

namespace {

// The default patterns of a directory in the paths style: the packets', then the weekday names.
constexpr std::string_view DIRECTORY_PATTERNS[] = {
    DEFAULT_PACKETS, DEFAULT_OUTBOUND, DEFAULT_NAMED, BUNDLE_NAME_PATTERNS[0], BUNDLE_NAME_PATTERNS[1],
    BUNDLE_NAME_PATTERNS[2], BUNDLE_NAME_PATTERNS[3], BUNDLE_NAME_PATTERNS[4], BUNDLE_NAME_PATTERNS[5],
    BUNDLE_NAME_PATTERNS[6],
};

// The pattern with each `\` made `/`: itself when it has none (as most have), else its copy in
// `scratch`. Either way a NUL follows it, as one follows the pattern.
std::string_view slashed(std::string_view pattern, std::string& scratch) {
  if (pattern.find('\\') == std::string_view::npos) return pattern;
  scratch.assign(pattern);
  for (char& c : scratch) {
    if (c == '\\') c = '/';
  }
  return scratch;
}

// A directory part that ends in ":" names the directory that was listed; a path needs the "/".
std::string joined(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

// Whether the names are equal with letters in one case, as name_matches() compares them.
bool equal_folded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = ascii_upper(static_cast<unsigned char>(*a)), y = ascii_upper(static_cast<unsigned char>(*b));
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// FNV-1a of a name with letters in one case: names equal but for case hash alike.
uint32_t folded_hash(const char* name) {
  uint32_t h = 2166136261u;
  for (; *name != 0; ++name) h = (h ^ static_cast<uint32_t>(ascii_upper(static_cast<unsigned char>(*name)))) * 16777619u;
  return h;
}

std::string_view shown_directory(std::string_view directory) { return directory.empty() ? "." : directory; }

std::optional<InputProblemKind> member_problem_kind(MemberProblem problem) {
  switch (problem) {
    case MemberProblem::none:
    case MemberProblem::archive_stopped: return std::nullopt;
    case MemberProblem::declared_too_large:
    case MemberProblem::too_large: return InputProblemKind::member_too_large;
    case MemberProblem::damaged: return InputProblemKind::member_damaged;
    case MemberProblem::ppmd: return InputProblemKind::member_unsupported;
    case MemberProblem::not_a_file:
    case MemberProblem::encrypted: return InputProblemKind::member_skipped;
  }
  return std::nullopt;
}

InputProblemKind archive_problem_kind(BundleProblemKind kind) {
  switch (kind) {
    case BundleProblemKind::not_an_archive:
    case BundleProblemKind::unsupported:
    case BundleProblemKind::header_method: return InputProblemKind::archive_unsupported;
    case BundleProblemKind::needs_seek: return InputProblemKind::archive_unreadable;
    case BundleProblemKind::damaged: return InputProblemKind::archive_damaged;
    case BundleProblemKind::read_error: return InputProblemKind::cannot_read;
    default: return InputProblemKind::archive_limit;
  }
}

class Walker {
 public:
  Walker(const WalkerInputs& inputs, PacketConsumer& consumer)
      : inputs_(inputs),
        consumer_(consumer),
        classic_(inputs.style == WalkerInputs::Style::classic),
        read_once_(!classic_ || inputs.bundles),
        one_source_(!classic_ && inputs.operands.size() <= 1) {
    options_.scan_trailer = !classic_;
    options_.foreign_bytes = inputs.foreign_bytes;
  }

  void run() {
    consumer_.on_run_begin();
    if (classic_) {
      run_classic();
    } else {
      run_paths();
    }
    listings_.clear();
    consumer_.on_run_end();
  }

 private:
  struct Listing {
    std::unique_ptr<platform::DirectoryListing> listing;
    int error = 0;
    bool listed = false;
    size_t last_use = 0;  // the last step that may search it; it is freed after that one
    // The names by a hash of their letters in one case, made at the first name without
    // wildcards searched here: the shell's expansion of dir/* gives thousands of such names.
    // A bucket holds one more than its first entry's index (0: none), `next` the same for the
    // entry after each in its bucket, in name order.
    std::vector<uint32_t> buckets;
    std::vector<uint32_t> next;
  };

  // Calls `take(i)` for each entry of the listing the name pattern matches, in name order,
  // until the run is done.
  template <class Take>
  void for_each_match(Listing& l, const char* pattern, Take take) {
    const platform::DirectoryListing* files = l.listing.get();
    if (files == nullptr) return;
    if (std::strpbrk(pattern, "*?") != nullptr) {
      for (size_t i = 0; i < files->size() && !done(); ++i) {
        if (name_matches(pattern, files->name(i))) take(i);
      }
      return;
    }
    if (l.buckets.empty() && files->size() != 0) {
      // A power of two from one to two buckets a name: 4 to 8 bytes a name, beside the listing's 17.
      l.buckets.assign(std::bit_ceil(files->size()), 0);
      l.next.resize(files->size());
      // From the last name back, so that each bucket lists its names in name order.
      for (size_t i = files->size(); i-- != 0;) {
        uint32_t& head = l.buckets[folded_hash(files->name(i)) & (l.buckets.size() - 1)];
        l.next[i] = head;
        head = static_cast<uint32_t>(i + 1);
      }
    }
    if (l.buckets.empty()) return;
    for (uint32_t at = l.buckets[folded_hash(pattern) & (l.buckets.size() - 1)]; at != 0 && !done();
         at = l.next[at - 1]) {
      if (equal_folded(files->name(at - 1), pattern)) take(at - 1);
    }
  }

  bool done() const { return ended_ || consumer_.stopped(); }

  // The last step that may search `directory`, found when it is first listed, so that its
  // listing lives until then and no longer. Nothing is kept per step: a run may have a hundred
  // thousand names from the shell.
  size_t last_use(std::string_view directory) const {
    size_t last = 0, step = 0;
    if (classic_) {
      ClassicPatterns patterns(inputs_.operands, inputs_.bundles);
      std::string scratch;
      for (; std::optional<ClassicPatterns::Pattern> p = patterns.next(); ++step) {
        if (directory_part(slashed(p->text, scratch)) == directory) last = step;
      }
      return last;
    }
    for (std::string_view operand : inputs_.operands) {
      // A pattern's directory, or the operand itself as a directory.
      std::string_view name = operand;
      bool as_directory = name.size() == directory.size() - 1 ? directory.starts_with(name) && directory.back() == '/'
                                                              : name == directory;
      if (as_directory || directory_part(operand) == directory) last = step;
      ++step;
    }
    return last;
  }

  void release(size_t step) {
    for (auto it = listings_.begin(); it != listings_.end();) {
      it = it->second.last_use <= step ? listings_.erase(it) : std::next(it);
    }
  }

  // The directory's listing, made at its first use in the run; null with `error` set when it
  // cannot be listed, null alone when it does not exist.
  Listing& listing(std::string_view directory, int& error) {
    auto at = listings_.find(directory);
    if (at == listings_.end()) at = listings_.try_emplace(std::string(directory)).first;
    Listing& l = at->second;
    if (!l.listed) {
      l.listed = true;
      l.last_use = last_use(directory);
      l.listing = platform::DirectoryListing::list(at->first, l.error);
      if (l.listing && read_once_) seen_.expect(l.listing->size());
    }
    error = l.error;
    return l;
  }

  void problem(InputProblemKind kind, std::string_view path, std::string_view name, int error,
               uint64_t offset = 0, std::string_view format = {}, std::string_view detail = {}) {
    consumer_.on_input_problem({path, name, kind, offset, error, format, detail});
  }

  void run_classic() {
    ClassicPatterns patterns(inputs_.operands, inputs_.bundles);
    size_t step = 0;
    bool first = true;
    while (!done()) {
      std::optional<ClassicPatterns::Pattern> p = patterns.next();
      if (!p) break;
      SearchEvent search{p->text, first, p->named, 0};
      first = false;
      consumer_.on_search_begin(search);
      search.matches = search_classic(slashed(p->text, filespec_));
      if (ended_) break;
      consumer_.on_search_end(search);
      release(step++);
    }
  }

  // `filespec` is followed by a NUL, so its name part is a C string for the matching.
  uint64_t search_classic(std::string_view filespec) {
    const std::string_view directory = directory_part(filespec);
    const char* pattern = filespec.data() + directory.size();
    int error = 0;
    Listing& files = listing(directory, error);
    if (error != 0) problem(InputProblemKind::cannot_list, shown_directory(directory), shown_directory(directory), error);
    uint64_t matches = 0;
    for_each_match(files, pattern, [&](size_t i) {
      ++matches;
      const char* name = files.listing->name(i);
      path_.assign(directory).append(name);
      read_listed(*files.listing, i, path_, name);
    });
    if (matches == 0 && inputs_.bundles && read_member_path(std::string(filespec))) ++matches;
    return matches;
  }

  void run_paths() {
    if (inputs_.operands.empty()) return read_directory("");
    // The shell's expansion of dir/* names each file once: room for them all at once, rather
    // than tables doubled (and held twice while they are) as they fill.
    if (!one_source_) seen_.expect(inputs_.operands.size());
    for (size_t step = 0; step < inputs_.operands.size() && !done(); ++step) {
      read_operand(inputs_.operands[step]);
      release(step);
    }
  }

  void read_operand(const std::string& operand) {
    if (operand == "-") return read_path(operand);
    int error = 0;
    // Most operands name files: each is opened straight away, and only one that does not open
    // as a file is looked at (a directory, a pattern, BUNDLE:MEMBER, or a failure to say).
    if (std::optional<platform::InputFile> file = platform::open_input(operand.c_str(), error)) {
      if (first_time(*file)) read_open(*file, operand, operand);
      platform::close_input(*file);
      return;
    }
    switch (platform::path_kind(operand.c_str(), error)) {
      case platform::PathKind::regular:
      case platform::PathKind::other: return read_path(operand);
      case platform::PathKind::directory:
        if (!inputs_.directories) return problem(InputProblemKind::cannot_open, operand, operand, EISDIR);
        return read_directory(operand.ends_with('/') ? operand : operand + "/");
      case platform::PathKind::missing: break;
    }
    if (error != ENOENT && error != ENOTDIR) return problem(InputProblemKind::cannot_open, operand, operand, error);
    if (read_member_path(operand)) return;
    const std::string directory(directory_part(operand));
    Listing& files = listing(directory, error);
    if (error != 0) {
      // A directory that cannot be listed is an input that cannot be read, not an empty one.
      return problem(InputProblemKind::cannot_list, shown_directory(directory), shown_directory(directory), error);
    }
    bool matched = false;
    for_each_match(files, operand.c_str() + directory.size(), [&](size_t i) {
      matched = true;
      const std::string path = joined(directory, files.listing->name(i));
      read_listed(*files.listing, i, path, path);
    });
    if (!matched) problem(InputProblemKind::no_match, operand, operand, 0);
  }

  // The packets of a directory (`prefix` is empty or ends in "/"): the names of the first
  // pattern in name order, then those of the next that no earlier pattern took, and so on.
  void read_directory(const std::string& prefix) {
    int error = 0;
    const platform::DirectoryListing* files = listing(prefix, error).listing.get();
    if (error != 0) return problem(InputProblemKind::cannot_list, shown_directory(prefix), shown_directory(prefix), error);
    if (files == nullptr) return;
    static const std::vector<std::string> patterns(std::begin(DIRECTORY_PATTERNS), std::end(DIRECTORY_PATTERNS));
    const size_t NONE = patterns.size();
    std::vector<uint8_t> first(files->size(), static_cast<uint8_t>(NONE));
    for (size_t i = 0; i < files->size(); ++i) {
      size_t k = 0;
      while (k < NONE && !name_matches(patterns[k].c_str(), files->name(i))) ++k;
      first[i] = static_cast<uint8_t>(k);
    }
    for (size_t k = 0; k < NONE; ++k) {
      for (size_t i = 0; i < files->size() && !done(); ++i) {
        if (first[i] != k) continue;
        const std::string path = prefix + files->name(i);
        read_listed(*files, i, path, path);
      }
    }
  }

  // A name from a listing, opened relative to its directory. `path` is the directory and the
  // name, `name` what the report shows of it.
  void read_listed(const platform::DirectoryListing& files, size_t i, const std::string& path, std::string_view name) {
    int error = 0;
    // The report reads each file found once per finding: what the listing knows of it is enough.
    std::optional<platform::InputFile> file = classic_ && !read_once_
                                                  ? platform::open_listed(files.fd(), files.name(i), error)
                                                  : platform::open_input_at(files.fd(), files.name(i), error);
    if (file && classic_ && !file->regular) {
      platform::close_input(*file);
      file.reset();
      error = EINVAL;
    }
    if (!file) return problem(InputProblemKind::cannot_open, path, name, error);
    if (first_time(*file)) read_open(*file, path, name);
    platform::close_input(*file);
  }

  // Whether the file is not one read before. With one operand (or none) of the paths style a
  // name is found once, so only a file of several names can come again: the set holds only
  // those, and a hundred thousand files in a directory take no room in it.
  bool first_time(const platform::InputFile& file) {
    if (!read_once_ || (one_source_ && file.links <= 1)) return true;
    return seen_.insert(file.device, file.inode);
  }

  // A file named as it is, or standard input for "-".
  void read_path(const std::string& path) {
    int error = 0;
    std::optional<platform::InputFile> file = open_named_input(path, error);
    if (!file) return problem(InputProblemKind::cannot_open, path, path, error);
    if (first_time(*file)) read_open(*file, path, path);
    platform::close_input(*file);
  }

  void read_open(const platform::InputFile& file, const std::string& path, std::string_view name) {
    // A regular file's short read is its end; its size, where it was looked at, says so sooner.
    platform::FdSource source = file.regular ? platform::FdSource(file.fd, file.identified ? file.size : 0)
                                             : platform::FdSource(file.fd);
    ByteReader reader(source);
    if (inputs_.bundles) {
      // A bundle is told by its signature before the packet type is looked at.
      size_t head = reader.peek(ARCHIVE_SIGNATURE_BYTES);
      if (std::optional<ArchiveFormat> format = detect_archive({reader.data(), head})) {
        return read_bundle(file, path, name, reader, *format, std::nullopt);
      }
    }
    std::optional<uint64_t> size;
    if (file.regular && file.identified) size = file.size;
    decode(path, name, size, reader, false);
    if (reader.error() != 0) problem(InputProblemKind::cannot_read, path, name, reader.error());
  }

  void decode(std::string_view path, std::string_view name, std::optional<uint64_t> size, ByteReader& reader,
              bool member) {
    consumer_.on_input_begin(begin_input(path, name, size, reader, member));
    if (decode_packet(reader, consumer_, options_) == Ending::ended_run) ended_ = true;
  }

  // BUNDLE:MEMBER, for an argument that is no file: the first split whose bundle part is an
  // existing archive. The member part matches as a file name does. False when none is.
  bool read_member_path(const std::string& operand) {
    for (const MemberPath& candidate : member_path_candidates(operand)) {
      const std::string bundle(candidate.bundle);
      int error = 0;
      if (platform::path_kind(bundle.c_str(), error) != platform::PathKind::regular) continue;
      std::optional<platform::InputFile> file = platform::open_input(bundle.c_str(), error);
      if (!file) continue;
      platform::FdSource source(file->fd);
      ByteReader reader(source);
      size_t head = reader.peek(ARCHIVE_SIGNATURE_BYTES);
      std::optional<ArchiveFormat> format = detect_archive({reader.data(), head});
      // A bundle read whole already read this member too, and one named the same way before.
      const bool again = format && read_once_ &&
                         (seen_.contains(file->device, file->inode) ||
                          !member_paths_.insert({file->device, file->inode, std::string(candidate.member)}).second);
      if (format && !again) read_bundle(*file, bundle, bundle, reader, *format, std::string(candidate.member));
      platform::close_input(*file);
      if (format) return true;
    }
    return false;
  }

  // Each member in turn as an input of its own, or those that `only` matches: the entry it names
  // by its place (#N), else those whose names as the output gives them it matches. Member names
  // are bytes to show, never paths to open.
  void read_bundle(const platform::InputFile& file, const std::string& path, std::string_view name, ByteReader& head,
                   ArchiveFormat format, const std::optional<std::string>& only) {
    const BundleLimits limits;
    const std::string_view format_name = archive_format_info(format).name;
    std::optional<uint64_t> size;
    if (file.regular) size = file.size;
    bool again = false;
    if (read_once_) {
      const std::pair<dev_t, ino_t> key{file.device, file.inode};
      again = only ? !bundles_named_.insert(key).second : bundles_named_.contains(key);
    }
    consumer_.on_archive_begin({path, size, format_name, again});
    BundleInput bundle(file.fd, head, limits);
    BundleReader& members = bundle.reader();
    bool found = false;
    uint64_t count = 0;
    MemberNames names;
    const std::optional<uint64_t> place = only ? member_index_form(*only) : std::nullopt;
    while (!done() && members.next()) {
      const BundleMember& member = members.member();
      count = member.index;
      const std::string shown = names.name_for(member.index, member.name);
      if (only && (place ? *place != member.index : !name_matches(only->c_str(), shown.c_str()))) continue;
      found = true;
      // A member named as BUNDLE:MEMBER is read once, however often it is named or its bundle read.
      if (read_once_ && (only ? !members_named_.insert({file.device, file.inode, member.index}).second
                              : members_named_.contains({file.device, file.inode, member.index})))
        continue;
      const std::string member_path = format_member_path(path, shown);
      const std::string member_name = format_member_path(name, shown);
      bool unread = false;
      if (member.problem == MemberProblem::none) {
        ByteReader reader(members.data());
        // A member whose first read failed is no input that was read: only why it was not is said.
        unread = reader.peek(1) == 0 && reader.error() != 0;
        if (!unread) decode(member_path, member_name, member.declared_size, reader, true);
      }
      std::optional<InputProblemKind> kind = member_problem_kind(member.problem);
      if (kind && !ended_) {
        problem(*kind, member_path, member_name, 0, member.bytes_read, format_name,
                member_problem_text(member, limits));
      } else if (unread && !ended_ && member.problem == MemberProblem::archive_stopped) {
        problem(InputProblemKind::member_unread, member_path, member_name, 0, 0, format_name,
                unread_member_text(members.problem()));
      }
    }
    if (ended_) return;
    const BundleProblem& stop = members.problem();
    if (stop.kind != BundleProblemKind::none) {
      problem(archive_problem_kind(stop.kind), path, name, stop.error, 0, format_name,
              bundle_problem_text(stop, format, limits));
    }
    consumer_.on_archive_end({path, count});
    if (only && !found && stop.kind == BundleProblemKind::none) {
      const std::string member_path = format_member_path(path, *only);
      problem(InputProblemKind::no_such_member, member_path, format_member_path(name, *only), 0);
    }
  }

  const WalkerInputs& inputs_;
  PacketConsumer& consumer_;
  const bool classic_;
  const bool read_once_;
  const bool one_source_;
  DecodeOptions options_;
  bool ended_ = false;  // a consumer's end_run verdict
  std::map<std::string, Listing, std::less<>> listings_;
  // The classic search's pattern with its slashes made forward, when it had any, and the path
  // of each file it finds: one of each for the run, not one per name searched.
  std::string filespec_;
  std::string path_;
  SeenFiles seen_;
  // The members read through BUNDLE:MEMBER, by their bundle's device and inode and their place,
  // the member parts named so, and their bundles: a few, as named on the command line.
  std::set<std::tuple<dev_t, ino_t, uint64_t>> members_named_;
  std::set<std::tuple<dev_t, ino_t, std::string>> member_paths_;
  std::set<std::pair<dev_t, ino_t>> bundles_named_;
};

}  // namespace

void walk_inputs(const WalkerInputs& inputs, PacketConsumer& consumer) { Walker(inputs, consumer).run(); }

std::optional<platform::InputFile> open_named_input(const std::string& operand, int& error) {
  std::optional<platform::InputFile> file = platform::open_input(operand.c_str(), error);
  if (file && operand != "-" && !file->regular && platform::path_kind(operand.c_str(), error) == platform::PathKind::directory) {
    platform::close_input(*file);
    error = EISDIR;
    return std::nullopt;
  }
  return file;
}

InputBeginEvent begin_input(std::string_view path, std::string_view name, std::optional<uint64_t> size,
                            ByteReader& reader, bool member) {
  size_t head_length = reader.peek(PACKET_HEADER_SIZE);
  const uint8_t* head = reader.data();
  uint16_t type_word = head_length >= 20 ? static_cast<uint16_t>(head[18] | head[19] << 8) : 0;
  InputKind kind = head_length < PACKET_HEADER_SIZE && reader.error() != 0 ? InputKind::unreadable
                   : head_length < PACKET_HEADER_SIZE                      ? InputKind::short_file
                   : type_word != 2                                        ? InputKind::not_a_packet
                                                                           : InputKind::packet;
  return {path, name, size, kind, type_word, member};
}

}  // namespace vornex
