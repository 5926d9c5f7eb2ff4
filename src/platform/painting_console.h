// A console device that keeps a terminal up to date with its cells through a ScreenPainter.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_device.h"
#include "platform/screen_painter.h"

namespace vornex::platform {

class PaintingConsole : public ConsoleDevice {
 public:
  PaintingConsole(int rows, int cols, const GlyphTable& glyphs, ColourMode mode = ColourMode::colour);

  // Queued behind everything drawn so far; heard at the next flush.
  void beep() override;
  void flush() override;
  // Brings the terminal up to date, takes back the scroll region and adds `tail`, in one send.
  void finish(std::string_view tail);

  // While output streams, a frame (the screen as it is then, in one send) goes out this often:
  // a terminal is never more than a frame behind, and lines that come and scroll away within
  // one frame cost nothing.
  static constexpr std::chrono::milliseconds FRAME_INTERVAL{10};

 protected:
  void changed() override;
  void scrolled_screen(unsigned lines) override;
  void resized() override;

  // The next flush redraws the whole screen, whatever the terminal shows now.
  void repaint_all() { painter_.invalidate(); }
  const ScreenPainter& painter() const { return painter_; }

  // Runs before anything is painted, so that a change of the terminal reported by a signal
  // (a new size, a resume) is taken first and no paint aims at a size that is gone.
  virtual void catch_up() {}

  // Takes the bytes of one flush, to be written in one go.
  virtual void send(std::string_view bytes) = 0;

 private:
  // Paints the cells as they are now after the scrolls held back, into out_.
  void paint();
  // Hands the scrolls held back to the painter.
  void take_scrolls();
  bool frame_due() const { return std::chrono::steady_clock::now() - last_frame_ >= FRAME_INTERVAL; }

  ScreenPainter painter_;
  std::string out_;
  // Scrolls of the whole screen since the last paint, all with one fill.
  unsigned scrolled_lines_ = 0;
  uint32_t scroll_fill_ = 0;
  unsigned changes_ = 0;
  std::chrono::steady_clock::time_point last_frame_;
};

}  // namespace vornex::platform
