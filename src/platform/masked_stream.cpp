// Text that keeps control bytes from a terminal.
#include "platform/masked_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

namespace platform {

namespace {

constexpr unsigned char kUtf8C1Lead = 0xC2;
constexpr char kShown = '?';

bool is_c0_or_del(unsigned char c, bool keep_line_ends) {
  if (keep_line_ends && (c == '\r' || c == '\n' || c == '\t')) return false;
  return c < 0x20 || c == 0x7F;
}

bool is_c1(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// Masks `n` bytes into `out` (room for n + 1: a lead byte held back from the last call comes
// first); returns the bytes written. `held_lead` carries a UTF-8 lead byte that the next call
// may show to begin a C1 character.
size_t mask_into(const char* in, size_t n, char* out, ControlMask mask, bool& held_lead) {
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (held_lead) {
      held_lead = false;
      if (is_c1(c)) {
        out[o++] = kShown;
        continue;
      }
      out[o++] = static_cast<char>(kUtf8C1Lead);
    }
    if (mask.utf8 && c == kUtf8C1Lead) {
      held_lead = true;
    } else if (is_c0_or_del(c, mask.keep_line_ends) || (!mask.utf8 && is_c1(c))) {
      out[o++] = kShown;
    } else {
      out[o++] = static_cast<char>(c);
    }
  }
  return o;
}

struct MaskedFd {
  int fd;
  ControlMask mask;
  bool held_lead = false;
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
  char piece[4096 + 1];
  size_t done = 0;
  while (done < size) {
    size_t n = size - done < sizeof piece - 1 ? size - done : sizeof piece - 1;
    size_t out = mask_into(bytes + done, n, piece, m->mask, m->held_lead);
    if (!send_all(m->fd, piece, out)) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += n;
  }
  return static_cast<ssize_t>(size);
}

int close_masked(void* cookie) {
  auto* m = static_cast<MaskedFd*>(cookie);
  char lead = static_cast<char>(kUtf8C1Lead);
  bool sent = !m->held_lead || send_all(m->fd, &lead, 1);
  delete m;
  return sent ? 0 : -1;
}

}  // namespace

std::string masked(std::string_view text, ControlMask mask) {
  std::string out(text.size() + 1, '\0');
  bool held_lead = false;
  size_t n = mask_into(text.data(), text.size(), out.data(), mask, held_lead);
  if (held_lead) out[n++] = static_cast<char>(kUtf8C1Lead);
  out.resize(n);
  return out;
}

FILE* open_masked_stream(int fd, bool utf8) {
  auto* m = new (std::nothrow) MaskedFd{fd, {utf8, true}};
  if (m == nullptr) return nullptr;
  cookie_io_functions_t io{};
  io.write = write_masked;
  io.close = close_masked;
  FILE* stream = ::fopencookie(m, "w", io);
  if (stream == nullptr) delete m;
  return stream;
}

void send_colour_reset(int fd) { send_all(fd, "\x1b[0m", 4); }

}  // namespace platform
