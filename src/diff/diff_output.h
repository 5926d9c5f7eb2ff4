// The changes of a comparison as text lines, or as JSON Lines objects.
#pragma once

#include <vector>

#include "diff/diff_ignore.h"
#include "diff/packet_diff.h"
#include "packet/charset.h"
#include "platform/output_sink.h"

namespace vornex {

void write_changes_text(const std::vector<Change>& changes, const DiffIgnore& ignore, platform::OutputSink& out);
void write_changes_json(const std::vector<Change>& changes, const DiffIgnore& ignore, Charset charset,
                        platform::OutputSink& out);

}  // namespace vornex
