// x11_harness.h - what the X11 tests stand on: an X server of their own,
// the backend's probe file read back, real input events through xdotool,
// and the window's properties read from the X server.
#ifndef X11_TEST_HARNESS_H
#define X11_TEST_HARNESS_H

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace x11test {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// An Xvfb on a display number it picks itself (-displayfd).
class XServer {
public:
    static std::optional<XServer> Start(std::string* error);
    const std::string& Display() const { return display_; }

private:
    explicit XServer(Process process, std::string display)
        : process_(std::move(process)), display_(std::move(display)) {}
    Process process_;
    std::string display_;
};

// ---- The probe file (ORVANE_X11_PROBE of the test build of the module) ------

struct ControlView {
    int index = 0, id = 0;
    std::string kind;
    Rect rect;
    std::string text;
    std::vector<std::string> items;
};

struct ButtonView {
    Rect rect;
    std::string text;
};

struct Screen {
    bool dialog = false;
    unsigned long xid = 0;
    Rect frame;
    bool viewable = false;
    std::string title;
    int baseX = 0, baseY = 0;
    int focus = -1;
    std::vector<ControlView> controls;
    Rect statusBar;
    std::string status;

    bool box = false;
    unsigned long boxXid = 0;
    Rect boxFrame;
    bool boxViewable = false;
    std::string caption, boxText;
    std::vector<ButtonView> buttons;

    std::optional<long long> ended;
    int droppedKeys = 0;  // key presses the window dropped, made while a command ran

    const ControlView* Control(int id) const;
    std::string Text(int id) const;  // "<no control>" for an unknown id
    int FocusId() const;             // 0 when no control has the focus
};

Screen ParseProbe(const std::string& text);

// Reads `path` until `until` holds or `timeout` passes; the last screen read
// either way, and whether `until` held.
struct Seen {
    bool ok = false;
    Screen screen;
};
Seen WaitForScreen(const std::string& path, const std::function<bool(const Screen&)>& until,
                   std::chrono::milliseconds timeout);

// ---- Input through xdotool -----------------------------------------------------

class Xdo {
public:
    Xdo(std::string display, std::string program)
        : display_(std::move(display)), program_(std::move(program)) {}
    // A click of the left button at (x, y) in window `xid`.
    bool Click(unsigned long xid, int x, int y) const;
    bool Key(const std::vector<std::string>& keys) const;
    // A click at (x, y) in window `xid` and `text` typed straight after it,
    // in one xdotool run: both wait in the X queue together.
    bool ClickAndType(unsigned long xid, int x, int y, const std::string& text) const;
    bool Type(const std::string& text) const;

private:
    bool Run(std::vector<std::string> args) const;
    std::string display_, program_;
};

// ---- The window as the X server has it ----------------------------------------

struct WindowFacts {
    std::string title;  // _NET_WM_NAME
    Rect onScreen;      // from the root window's origin
    int screenW = 0, screenH = 0;
    bool fixedSize = false;                      // WM_NORMAL_HINTS: minimum = maximum = the size
    std::vector<std::pair<int, int>> iconSizes;  // _NET_WM_ICON, in order
    std::size_t iconColours = 0;                 // distinct pixels of the first icon
};

std::optional<WindowFacts> QueryWindow(const std::string& display, unsigned long xid, std::string* error);

// Asks the window to close as a window manager's close button does
// (WM_PROTOCOLS / WM_DELETE_WINDOW).
bool RequestClose(const std::string& display, unsigned long xid);

// Gives each of `keysyms` (X keysym names, such as "udiaeresis") a free
// keycode of its own, unless the keyboard map has it already.  xdotool then
// types those characters with keys that exist before the program starts,
// instead of remapping a key for the moment of each press, which a client
// may read under the old map.
bool MapKeysyms(const std::string& display, const std::vector<std::string>& keysyms, std::string* error);

}  // namespace x11test

#endif  // X11_TEST_HARNESS_H
