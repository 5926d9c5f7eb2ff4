// The C interface to the charsets: names, a message's decision, and a text decoder handle.
#include "vornex.h"

#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "charset.h"

using namespace vornex;

// known() takes ASCII as the last charset, and its answer guards the casts to Charset below, so a
// charset added after it has to move this bound.
static_assert(VORNEX_ASCII == static_cast<int>(Charset::ascii) && VORNEX_ASCII + 1 == CHARSET_COUNT);
static_assert(VORNEX_CHARSET_FROM_CHRS == static_cast<int>(CharsetSource::chrs) &&
              VORNEX_CHARSET_FALLBACK == static_cast<int>(CharsetSource::fallback));
static_assert(VORNEX_UNIT_CHARACTER == static_cast<int>(UnitKind::code_point) &&
              VORNEX_UNIT_INVALID == static_cast<int>(UnitKind::invalid));

namespace {

// A C caller can pass any integer as the enum, and the name table is indexed by it without a
// check, so the functions here ask this before they cast.
bool known(vornex_charset charset) { return charset >= VORNEX_CP437 && charset <= VORNEX_ASCII; }

}  // namespace

// tables is declared before text, so it exists when the constructor's body builds the decoder from
// it and is destroyed after the decoder.
struct vornex_text_decoder {
  explicit vornex_text_decoder(Charset charset) { text.emplace(tables, charset); }
  CharsetTables tables;
  std::optional<TextDecoder> text;
};

extern "C" {

const char* vornex_charset_name(vornex_charset charset) {
  // Every name is a literal, so its view ends in a NUL.
  return known(charset) ? charset_name(static_cast<Charset>(charset)).data() : nullptr;
}

int vornex_find_charset(const char* name, size_t size, vornex_charset* charset) {
  if (name == nullptr) return 0;
  std::optional<Charset> found = find_charset({name, size});
  if (!found) return 0;
  if (charset != nullptr) *charset = static_cast<vornex_charset>(*found);
  return 1;
}

vornex_charset_decision vornex_message_charset(const vornex_message_header_event* message, vornex_charset fallback) {
  Charset fallback_charset = known(fallback) ? static_cast<Charset>(fallback) : Charset::cp437;
  if (message == nullptr || (message->lookahead.data == nullptr && message->lookahead.size != 0)) {
    return {static_cast<vornex_charset>(fallback_charset), VORNEX_CHARSET_FALLBACK, {nullptr, 0}};
  }
  std::string_view lookahead(message->lookahead.data, message->lookahead.size);
  CharsetDecision d = decide_message_charset(lookahead, fallback_charset);
  vornex_bytes unknown{nullptr, 0};
  // The decision's own copy of the identifier dies with this call, so the result points at the
  // same bytes in the caller's look-ahead and lasts as long as they do.
  if (!d.unknown.empty()) unknown = {lookahead.data() + d.unknown_at, d.unknown.size()};
  return {static_cast<vornex_charset>(d.charset), static_cast<vornex_charset_source>(d.source), unknown};
}

vornex_text_decoder* vornex_text_decoder_new(vornex_charset charset) {
  try {
    return new vornex_text_decoder(known(charset) ? static_cast<Charset>(charset) : Charset::cp437);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return nullptr;
  }
}

void vornex_text_decoder_free(vornex_text_decoder* decoder) { delete decoder; }

void vornex_text_decoder_restart(vornex_text_decoder* decoder, vornex_charset charset) {
  if (decoder == nullptr) return;
  // Building a new decoder drops the held bytes of a cut sequence, the unread rest of the chunk
  // and the end mark, while the charset tables already made are kept.
  decoder->text.emplace(decoder->tables, known(charset) ? static_cast<Charset>(charset) : Charset::cp437);
}

void vornex_text_decoder_feed(vornex_text_decoder* decoder, const void* data, size_t size) {
  if (decoder == nullptr || (data == nullptr && size != 0)) return;
  decoder->text->feed({static_cast<const char*>(data), size});
}

void vornex_text_decoder_end(vornex_text_decoder* decoder) {
  if (decoder != nullptr) decoder->text->end_of_text();
}

// 0 means the fed bytes are used up: feed more, or call vornex_text_decoder_end() so that an
// unfinished UTF-8 sequence comes out as invalid bytes.
int vornex_text_decoder_next(vornex_text_decoder* decoder, vornex_unit* unit) {
  if (decoder == nullptr || unit == nullptr) return 0;
  TextUnit u;
  if (!decoder->text->next(u)) return 0;
  unit->kind = static_cast<vornex_unit_kind>(u.kind);
  unit->code_point = static_cast<uint32_t>(u.code_point);
  for (size_t i = 0; i < 4; ++i) unit->bytes[i] = u.bytes[i];
  unit->size = u.size;
  return 1;
}

size_t vornex_utf8(uint32_t code_point, char out[4]) {
  std::string utf8;
  append_utf8(utf8, static_cast<char32_t>(code_point));
  // Writes no terminating NUL and touches only the bytes used: U+20AC fills three of the four and
  // returns 3.
  utf8.copy(out, 4);
  return utf8.size();
}

}  // extern "C"
