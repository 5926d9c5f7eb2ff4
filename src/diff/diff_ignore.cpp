// The words of --ignore=LIST.
#include "diff/diff_ignore.h"

#include <cctype>

namespace vornex {

namespace {

// Turns the words of --ignore=LIST into the switches of a DiffIgnore, and answers for a kludge's
// name whether those switches leave its lines out; both sides go through this upper-casing, so
// case never matters.
std::string upper(std::string_view word) {
  std::string out(word);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A dot is not allowed, so a mistyped "HEADER.FOO" is refused as unknown instead of passing for a
// kludge.
bool kludge_name(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

bool DiffIgnore::kludge(std::string_view name) const {
  std::string key = upper(name);
  // VIA and PATH have flags of their own and are never put into the set by the parser.
  if (key == "VIA") return via;
  if (key == "PATH") return path;
  return kludges.contains(key);
}

std::optional<std::string> parse_diff_ignore(std::string_view list, DiffIgnore& ignore) {
  size_t start = 0;
  // With <= an empty word after a last comma is still seen: "VIA," sets via, then returns "" as
  // the unknown word.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string_view word = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::string key = upper(word);
    if (key == "HEADER") {
      ignore.header = true;
    } else if (key == "HEADER.DATE") {
      ignore.header_date = true;
    } else if (key == "PASSWORD" || key == "HEADER.PASSWORD") {
      ignore.password = true;
    } else if (key == "SEEN-BY") {
      ignore.seen_by = true;
    } else if (key == "PATH") {
      ignore.path = true;
    } else if (key == "VIA") {
      ignore.via = true;
    } else if (key == "OFFSETS") {
      ignore.offsets = true;
    } else if (kludge_name(word)) {
      ignore.kludges.insert(key);
    } else {
      return std::string(word);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return std::nullopt;
}

}  // namespace vornex
