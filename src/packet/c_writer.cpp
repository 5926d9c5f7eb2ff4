// The C interface of <vornex/vornex_writer.h>: C structs turned into the writer's fields.
#include "vornex_writer.h"

#include <new>
#include <string>

#include "packet_writer.h"

using namespace vornex;

static_assert(VORNEX_STONEAGE == static_cast<int>(Variant::stoneage));

namespace {

class CallbackSink final : public PacketSink {
 public:
  CallbackSink(vornex_write_fn write_fn, void* context) : write_(write_fn), context_(context) {}
  // The callback answers 0 for success, the reverse of the bool that the writer's sink returns.
  bool write(const uint8_t* data, size_t size) override { return write_(context_, data, size) == 0; }

 private:
  vornex_write_fn write_;
  void* context_;
};

std::string text_of(const char* s) { return s != nullptr ? s : ""; }
// Borrows the caller's string, where text_of() copies it; a message's strings must therefore stay
// in place until vornex_write_message() returns.
std::string_view view_of(const char* s) { return s != nullptr ? s : ""; }

WriterAddress address_of(const vornex_writer_address& a) { return {a.zone, a.net, a.node, a.point, text_of(a.domain)}; }

}  // namespace

struct vornex_writer {
  // sink is declared before writer, so it is built before the writer takes it and outlives it on
  // destruction.
  vornex_writer(vornex_write_fn write_fn, void* context) : sink(write_fn, context), writer(sink) {}
  // Owns the writer's sink, so the two live and die together.
  CallbackSink sink;
  PacketWriter writer;
  mutable std::string error;  // the first error as text, made when asked for
};

extern "C" {

vornex_writer* vornex_writer_new(vornex_write_fn write, void* context) {
  if (write == nullptr) return nullptr;
  // Allocation failure gives NULL, the same answer as a missing callback.
  return new (std::nothrow) vornex_writer(write, context);
}

void vornex_writer_free(vornex_writer* writer) { delete writer; }

int vornex_write_header(vornex_writer* w, const vornex_packet_fields* f) {
  PacketFields fields;
  fields.variant = static_cast<Variant>(f->variant);
  fields.orig = address_of(f->orig);
  fields.dest = address_of(f->dest);
  fields.product_code = f->product_code;
  fields.revision = f->revision;
  fields.password = text_of(f->password);
  // The two has_ flags let C tell a field left out from one set to zero; without the flag the
  // optional field keeps its default.
  if (f->has_capability_word) fields.capability_word = f->capability_word;
  if (f->has_created) fields.created = PacketDate{f->year, f->month, f->day, f->hour, f->minute, f->second};
  fields.baud = f->baud;
  return w->writer.header(fields) ? 0 : -1;
}

int vornex_write_message(vornex_writer* w, const vornex_message_fields* f) {
  // Filled by position, so the order here has to follow the member order of MessageFields; a swap
  // of two strings would still compile.
  MessageFields fields{f->orig_node,     f->dest_node,   f->orig_net,        f->dest_net,       f->attribute,
                       f->cost,          view_of(f->date), view_of(f->to), view_of(f->from), view_of(f->subject)};
  return w->writer.message(fields) ? 0 : -1;
}

int vornex_write_text(vornex_writer* w, const char* bytes, size_t size) {
  return w->writer.text(std::string_view(bytes, size)) ? 0 : -1;
}

int vornex_write_end_message(vornex_writer* w) { return w->writer.end_message() ? 0 : -1; }

int vornex_write_end(vornex_writer* w) { return w->writer.end() ? 0 : -1; }

const char* vornex_writer_error(const vornex_writer* w) {
  const std::optional<WriteError>& e = w->writer.error();
  if (!e) return nullptr;
  // Built once and then kept, so the pointer returned earlier stays good on later calls. A field
  // "password" with the reason "too long" reads "password: too long"; without a field the reason
  // stands alone.
  if (w->error.empty()) w->error = e->field.empty() ? e->reason : e->field + ": " + e->reason;
  return w->error.c_str();
}

uint64_t vornex_writer_written(const vornex_writer* w) { return w->writer.written(); }

}  // extern "C"
