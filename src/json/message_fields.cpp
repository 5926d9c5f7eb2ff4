// The attribute word, its names and the cost, as both JSON views write them.
#include "json/message_fields.h"

#include "packet/attribute_names.h"

namespace vornex {

void write_attribute_and_cost(JsonLines& out, const MessageHeaderEvent* header) {
  if (header == nullptr) {
    for (const char* name : {"attribute", "attributes", "cost"}) out.null(name);
    return;
  }
  out.number("attribute", header->attribute);
  out.begin_array("attributes");
  for (unsigned bit = 0; bit < 16; ++bit) {
    if (header->attribute & (1u << bit)) out.plain_value(ATTRIBUTE_NAMES[bit]);
  }
  out.end_array();
  out.signed_number("cost", header->cost);
}

}  // namespace vornex
