// Splitting and joining BUNDLE:MEMBER names.
#include "archive/member_path.h"

#include <algorithm>
#include <charconv>
#include <functional>

namespace vornex {

std::string format_member_path(std::string_view bundle, std::string_view member) {
  std::string path;
  path.reserve(bundle.size() + 1 + member.size());
  path.append(bundle).append(1, ':').append(member);
  return path;
}

std::optional<uint64_t> member_index_form(std::string_view name) {
  // A number with a leading zero is refused, so "#0" and "#01" count as ordinary names.
  if (name.size() < 2 || name[0] != '#' || name[1] == '0') return std::nullopt;
  uint64_t index = 0;
  const auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), index);
  // All of the rest must be digits that fit 64 bits: "#12a" stops early and a longer number is out
  // of range, so both stay ordinary names.
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return index;
}

namespace {

bool holds_control(std::string_view name) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and pass for
  // control bytes.
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

std::string MemberNames::name_for(uint64_t index, std::string_view stored) {
  // A name in the index form would pick by place when given back.
  if (!stored.empty() && !holds_control(stored) && !member_index_form(stored)) {
    const size_t hash = std::hash<std::string_view>{}(stored);
    // The search gives the insertion point too, so given_ stays sorted without a second lookup.
    const auto at = std::lower_bound(given_.begin(), given_.end(), hash);
    if (at == given_.end() || *at != hash) {
      given_.insert(at, hash);
      return std::string(stored);
    }
  }
  std::string name(1, '#');
  return name += std::to_string(index);
}

// "a:b:c" gives a with b:c, then a:b with c. The parts are views into argument, which must outlive
// them.
std::vector<MemberPath> member_path_candidates(std::string_view argument) {
  std::vector<MemberPath> candidates;
  for (size_t colon = argument.find(':'); colon != std::string_view::npos;
       colon = argument.find(':', colon + 1)) {
    if (colon == 0 || colon + 1 == argument.size()) continue;
    candidates.push_back({argument.substr(0, colon), argument.substr(colon + 1)});
  }
  return candidates;
}

}  // namespace vornex
