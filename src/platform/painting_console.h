// A console device that keeps a terminal up to date with its cells through a ScreenPainter.
#pragma once

#include <string>
#include <string_view>

#include "platform/console_device.h"
#include "platform/screen_painter.h"

namespace platform {

class PaintingConsole : public ConsoleDevice {
 public:
  PaintingConsole(int rows, int cols, const GlyphTable& glyphs, ColourMode mode = ColourMode::colour);

  // Queued behind everything drawn so far; heard at the next flush.
  void beep() override;
  void flush() override;
  // Brings the terminal up to date, takes back the scroll region and adds `tail`, in one send.
  void finish(std::string_view tail);

 protected:
  // While output streams: a flush after this many cell or cursor changes, or after this many
  // scrolls, whichever comes first. Each line is thus shown before it scrolls away.
  int changes_per_flush() const { return rows() * cols(); }
  int scrolls_per_flush() const { return rows() > 1 ? rows() - 1 : 1; }

  void changed() override;
  void scrolled_screen(unsigned lines) override;
  void resized() override { painter_.resize(rows(), cols()); }

  // The next flush redraws the whole screen, whatever the terminal shows now.
  void repaint_all() { painter_.invalidate(); }
  const ScreenPainter& painter() const { return painter_; }

  // Runs before anything is painted, so that a change of the terminal reported by a signal
  // (a new size, a resume) is taken first and no paint aims at a size that is gone.
  virtual void catch_up() {}

  // Takes the bytes of one flush, to be written in one go.
  virtual void send(std::string_view bytes) = 0;

 private:
  ScreenPainter painter_;
  std::string out_;
  int changes_ = 0;
  int scrolls_ = 0;
};

}  // namespace platform
