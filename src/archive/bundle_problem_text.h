// Why a bundle or one of its members was not read to its end, in words the views and the report share.
#pragma once

#include <string>

#include "archive/bundle_reader.h"

namespace vornex {

// For an archive that stopped: libarchive's text for damage, the limit it passed, or why it
// cannot be read. Empty for none and read_error (the source's errno says that).
std::string bundle_problem_text(const BundleProblem& problem, ArchiveFormat format, const BundleLimits& limits);

// For a member passed over or cut short: "encrypted", "over the limit of ...", libarchive's text
// for damage. Empty for none and archive_stopped (the archive's problem says that).
std::string member_problem_text(const BundleMember& member, const BundleLimits& limits);

// For a member the archive stopped at before any of its data came: why it was not read, in a
// word; the archive's problem names the limit, the damage or the error.
std::string unread_member_text(const BundleProblem& problem);

}  // namespace vornex
