// Text that keeps control bytes from a terminal.
#include "platform/masked_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

namespace vornex::platform {

namespace {

constexpr char SHOWN = '?';

bool is_c0_or_del(unsigned char c, bool keep_line_ends) {
  if (keep_line_ends && (c == '\r' || c == '\n' || c == '\t')) return false;
  return c < 0x20 || c == 0x7F;
}

bool is_c1_byte(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// The bytes a UTF-8 sequence with this lead byte takes, or 0 for a byte that leads none.
size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `c` may stand at `position` (from 1) of a sequence led by `lead`: no overlong
// forms, no surrogates, nothing past U+10FFFF.
bool continues(unsigned char lead, size_t position, unsigned char c) {
  if (position == 1) {
    if (lead == 0xE0) return c >= 0xA0 && c <= 0xBF;
    if (lead == 0xED) return c >= 0x80 && c <= 0x9F;
    if (lead == 0xF0) return c >= 0x90 && c <= 0xBF;
    if (lead == 0xF4) return c >= 0x80 && c <= 0x8F;
  }
  return c >= 0x80 && c <= 0xBF;
}

// Masks byte by byte, carrying a UTF-8 sequence that a write cuts into the next write.
class Masker {
 public:
  explicit Masker(ControlMask mask) : mask_(mask) {}

  // Appends what `n` bytes show as to `out`; room for n + 3 bytes is enough.
  size_t feed(const char* in, size_t n, char* out) {
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) o = take(static_cast<unsigned char>(in[i]), out, o);
    return o;
  }
  // The bytes of a sequence that never ended.
  size_t finish(char* out) { return flush_held(out, 0); }

 private:
  size_t take(unsigned char c, char* out, size_t o) {
    if (held_ > 0) {
      if (continues(held_bytes_[0], held_, c)) {
        held_bytes_[held_++] = c;
        if (held_ < sequence_length(held_bytes_[0])) return o;
        // A whole character: C1 when it is U+0080 to U+009F.
        bool c1 = held_bytes_[0] == 0xC2 && is_c1_byte(held_bytes_[1]);
        if (c1) {
          out[o++] = SHOWN;
        } else {
          for (size_t k = 0; k < held_; ++k) out[o++] = static_cast<char>(held_bytes_[k]);
        }
        held_ = 0;
        return o;
      }
      o = flush_held(out, o);
    }
    if (is_c0_or_del(c, mask_.keep_line_ends)) {
      out[o++] = SHOWN;
    } else if (c < 0x80) {
      out[o++] = static_cast<char>(c);
    } else if (!mask_.charset.utf8) {
      bool c1 = is_c1_byte(c) && (mask_.charset.c1_bytes >> (c - 0x80) & 1u) != 0;
      out[o++] = c1 ? SHOWN : static_cast<char>(c);
    } else if (sequence_length(c) != 0) {
      held_bytes_[0] = c;
      held_ = 1;
    } else {
      // No part of a character: an 8-bit terminal takes 0x80-0x9F as C1.
      out[o++] = is_c1_byte(c) ? SHOWN : static_cast<char>(c);
    }
    return o;
  }

  // A sequence broken off: its lead byte is no C1 byte, its continuations may be.
  size_t flush_held(char* out, size_t o) {
    for (size_t k = 0; k < held_; ++k) {
      unsigned char b = held_bytes_[k];
      out[o++] = k > 0 && is_c1_byte(b) ? SHOWN : static_cast<char>(b);
    }
    held_ = 0;
    return o;
  }

  ControlMask mask_;
  unsigned char held_bytes_[4] = {};
  size_t held_ = 0;
};

struct MaskedFd {
  int fd;
  Masker masker;
};

bool send_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

ssize_t write_masked(void* cookie, const char* bytes, size_t size) {
  auto* m = static_cast<MaskedFd*>(cookie);
  constexpr size_t PIECE = 4096;
  char piece[PIECE + 3];
  size_t done = 0;
  while (done < size) {
    size_t n = size - done < PIECE ? size - done : PIECE;
    size_t out = m->masker.feed(bytes + done, n, piece);
    if (!send_all(m->fd, piece, out)) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += n;
  }
  return static_cast<ssize_t>(size);
}

int close_masked(void* cookie) {
  auto* m = static_cast<MaskedFd*>(cookie);
  char rest[4];
  size_t n = m->masker.finish(rest);
  bool sent = n == 0 || send_all(m->fd, rest, n);
  delete m;
  return sent ? 0 : -1;
}

}  // namespace

std::string masked(std::string_view text, ControlMask mask) {
  std::string out(text.size() + 4, '\0');
  Masker masker(mask);
  size_t n = masker.feed(text.data(), text.size(), out.data());
  n += masker.finish(out.data() + n);
  out.resize(n);
  return out;
}

FILE* open_masked_stream(int fd, const LocaleCharset& charset) {
  auto* m = new (std::nothrow) MaskedFd{fd, Masker({charset, true})};
  if (m == nullptr) return nullptr;
  cookie_io_functions_t io{};
  io.write = write_masked;
  io.close = close_masked;
  FILE* stream = ::fopencookie(m, "w", io);
  if (stream == nullptr) delete m;
  return stream;
}

void send_colour_reset(int fd) { send_all(fd, "\x1b[0m", 4); }

}  // namespace vornex::platform
