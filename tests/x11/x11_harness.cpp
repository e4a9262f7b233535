// x11_harness.cpp - what the X11 tests stand on.
#include "x11_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace x11test {

// ---- XServer -----------------------------------------------------------------

std::optional<XServer> XServer::Start(std::string* error) {
    // The pipe carries the display number back from Xvfb, which writes it to the descriptor named
    // after -displayfd. Both ends close on exec, so the write end has to be handed to the child on
    // purpose, through keepFd.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return std::nullopt;
    }
    Launch launch;
    // -noreset keeps the server's state when its last client disconnects. MapKeysyms changes the
    // keyboard map over a connection it closes again, so the map has to outlive that connection.
    launch.argv = {XVFB_PROGRAM, "-displayfd", std::to_string(fds[1]),
                   "-screen",    "0",          "1024x768x24",
                   "-nolisten",  "tcp",        "-noreset"};
    launch.keepFd = fds[1];
    std::optional<Process> process = Process::Start(launch, error);
    // The parent drops its own write end before reading. While it stayed open, the read below
    // could never meet end of file, and an Xvfb that exits without a word would hang the test.
    close(fds[1]);
    if (!process) {
        close(fds[0]);
        return std::nullopt;
    }
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        *error = "Xvfb did not report a display";
        return std::nullopt;
    }
    // The number becomes a display name for a local server: "5" gives ":5". The process moves into
    // the object along with it.
    return XServer(std::move(*process), ":" + number);
}

// ---- The probe file --------------------------------------------------------------

namespace {

// Undoes the probe file's escapes in one pass: backslash t is a tab, backslash n a newline, and
// any other escaped character stands for itself. A lone backslash at the end of the text is kept.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            // Stepping past the escaped character keeps it from being read again: two backslashes
            // followed by n give one backslash and the letter n, not a newline.
            const char c = text[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Takes the next four numbers from where the caller left the stream, so the fields before the
// rectangle must be read first.
Rect ReadRect(std::istringstream& in) {
    Rect r;
    in >> r.x >> r.y >> r.w >> r.h;
    return r;
}

}  // namespace

// The pointer points into `controls`, so it holds only as long as this Screen lives and its list
// is unchanged.
const ControlView* Screen::Control(int id) const {
    for (const ControlView& c : controls) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

std::string Screen::Text(int id) const {
    const ControlView* c = Control(id);
    return c ? c->text : "<no control>";
}

// `focus` holds a control's index, not its id, so it has to be looked up in the list.
int Screen::FocusId() const {
    for (const ControlView& c : controls) {
        if (c.index == focus) return c.id;
    }
    return 0;
}

// Each line is a key and its numbers, then optionally a tab and escaped text. "control 2 101 edit
// 10 20 80 24", a tab and "Name" give index 2, id 101, kind "edit", an 80 by 24 rectangle at (10,
// 20) and the text "Name". Lines with an unknown key are passed over.
Screen ParseProbe(const std::string& text) {
    Screen s;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The first tab is the separator. Without one, find returns npos, so `head` takes the
        // whole line and `tail` stays empty.
        const std::size_t tab = line.find('\t');
        const std::string head = line.substr(0, tab);
        const std::string tail = tab == std::string::npos ? "" : Unescaped(line.substr(tab + 1));
        std::istringstream in(head);
        std::string key;
        in >> key;
        if (key == "dialog") {
            s.dialog = true;
            in >> s.xid;
            s.frame = ReadRect(in);
            in >> s.viewable;
        } else if (key == "title") {
            s.title = tail;
        } else if (key == "base") {
            in >> s.baseX >> s.baseY;
        } else if (key == "focus") {
            in >> s.focus;
        } else if (key == "status") {
            s.statusBar = ReadRect(in);
            s.status = tail;
        } else if (key == "control") {
            ControlView c;
            in >> c.index >> c.id >> c.kind;
            c.rect = ReadRect(in);
            c.text = tail;
            s.controls.push_back(c);
        } else if (key == "item") {
            int index = 0;
            in >> index;
            // An item joins a control already read, so its line must come after that control's
            // line; an index not yet seen drops the item.
            for (ControlView& c : s.controls) {
                if (c.index == index) c.items.push_back(tail);
            }
        } else if (key == "messagebox") {
            s.box = true;
            in >> s.boxXid;
            s.boxFrame = ReadRect(in);
            in >> s.boxViewable;
        } else if (key == "caption") {
            s.caption = tail;
        } else if (key == "text") {
            s.boxText = tail;
        } else if (key == "button") {
            // The button's number is read only to bring the stream to the rectangle; buttons keep
            // the order of their lines.
            int n = 0;
            in >> n;
            s.buttons.push_back({ReadRect(in), tail});
        } else if (key == "ended") {
            long long code = 0;
            in >> code;
            // An optional tells an end with code 0 from a dialog that has not ended.
            s.ended = code;
        } else if (key == "dropped") {
            in >> s.droppedKeys;
        }
    }
    return s;
}

Seen WaitForScreen(const std::string& path, const std::function<bool(const Screen&)>& until,
                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Seen seen;
    while (true) {
        // The file is opened afresh in each round. While it can't be opened, `until` is not called
        // and the last screen read stays.
        std::ifstream file(path, std::ios::binary);
        if (file) {
            std::stringstream text;
            text << file.rdbuf();
            seen.screen = ParseProbe(text.str());
            if (until(seen.screen)) {
                seen.ok = true;
                return seen;
            }
        }
        // The deadline is checked after the read, so even a timeout of zero gets one attempt.
        if (std::chrono::steady_clock::now() >= deadline) return seen;
        std::this_thread::sleep_for(10ms);  // polling the file, not a timed wait
    }
}

// ---- xdotool -------------------------------------------------------------------------

bool Xdo::Run(std::vector<std::string> args) const {
    args.insert(args.begin(), program_);
    std::string error;
    std::optional<Process> xdotool =
        Process::Start({args, {{"DISPLAY", display_}}, false, false, -1}, &error);
    if (!xdotool) return false;
    const std::optional<int> status = xdotool->WaitExit(10s);
    // An empty status, an end by signal and a nonzero exit code all count as failure.
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

bool Xdo::Click(unsigned long xid, int x, int y) const {
    // One xdotool run, so the move reaches the server before the click.
    return Run(
        {"mousemove", "--window", std::to_string(xid), std::to_string(x), std::to_string(y), "click", "1"});
}

bool Xdo::ClickAndType(unsigned long xid, int x, int y, const std::string& text) const {
    // With a delay of 0 the keys follow the click at once, without xdotool's pause between them.
    return Run({"mousemove", "--window", std::to_string(xid), std::to_string(x), std::to_string(y), "click",
                "1", "type", "--delay", "0", text});
}

bool Xdo::Key(const std::vector<std::string>& keys) const {
    std::vector<std::string> args = {"key", "--delay", "20"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Run(args);
}

bool Xdo::Type(const std::string& text) const {
    return Run({"type", "--delay", "20", text});
}

// ---- The window as the X server has it -----------------------------------------------------

namespace {

// Closes the connection on every way out of the functions below.
struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

std::vector<unsigned long> CardinalProperty(Display* d, Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB. A property that is absent or
    // of another type or format gives an empty list.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);  // Xlib hands format 32 as longs
        values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
}

std::string Utf8Property(Display* d, Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8) {
        // In format 8 `count` is the number of bytes, which sets the length of the string.
        value.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return value;
}

}  // namespace

std::optional<WindowFacts> QueryWindow(const std::string& display, unsigned long xid, std::string* error) {
    DisplayPtr d(XOpenDisplay(display.c_str()));
    if (!d) {
        *error = "cannot open " + display;
        return std::nullopt;
    }
    WindowFacts facts;
    const Window root = DefaultRootWindow(d.get());
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d.get(), xid, &attributes)) {
        *error = "no such window";
        return std::nullopt;
    }
    Window child = 0;
    // The position in `attributes` is relative to the parent, which may be a window manager's
    // frame. Translating the window's own (0, 0) to the root gives its place on the screen.
    XTranslateCoordinates(d.get(), xid, root, 0, 0, &facts.onScreen.x, &facts.onScreen.y, &child);
    facts.onScreen.w = attributes.width;
    facts.onScreen.h = attributes.height;
    facts.screenW = DisplayWidth(d.get(), DefaultScreen(d.get()));
    facts.screenH = DisplayHeight(d.get(), DefaultScreen(d.get()));
    facts.title = Utf8Property(d.get(), xid, "_NET_WM_NAME");

    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(d.get(), xid, &hints, &supplied)) {
        // The size fields mean something only when their flags are set, so both flags are tested
        // before the four comparisons.
        facts.fixedSize = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                          hints.min_width == attributes.width && hints.max_width == attributes.width &&
                          hints.min_height == attributes.height && hints.max_height == attributes.height;
    }

    const std::vector<unsigned long> icon = CardinalProperty(d.get(), xid, "_NET_WM_ICON");
    // Icons lie end to end, each as width, height and then its pixels. A 16 by 16 icon takes 2 +
    // 256 = 258 values, so the next header is at 258. An icon that would run past the end stops
    // the loop, and those before it are kept.
    for (std::size_t at = 0; at + 2 <= icon.size();) {
        const int w = static_cast<int>(icon[at]), h = static_cast<int>(icon[at + 1]);
        const std::size_t pixels = static_cast<std::size_t>(w) * h;
        if (at + 2 + pixels > icon.size()) break;
        if (facts.iconSizes.empty()) {
            facts.iconColours =
                std::set<unsigned long>(icon.begin() + at + 2, icon.begin() + at + 2 + pixels).size();
        }
        facts.iconSizes.emplace_back(w, h);
        at += 2 + pixels;
    }
    return facts;
}

bool RequestClose(const std::string& display, unsigned long xid) {
    DisplayPtr d(XOpenDisplay(display.c_str()));
    if (!d) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. True means that the request was sent, not that the window has closed.
    const bool sent = XSendEvent(d.get(), xid, False, NoEventMask, &event) != 0;
    XSync(d.get(), False);
    return sent;
}

bool MapKeysyms(const std::string& display, const std::vector<std::string>& keysyms, std::string* error) {
    DisplayPtr d(XOpenDisplay(display.c_str()));
    if (!d) {
        *error = "cannot open " + display;
        return false;
    }
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(d.get(), &minCode, &maxCode);
    int perCode = 0;
    std::unique_ptr<KeySym, int (*)(void*)> map(
        XGetKeyboardMapping(d.get(), static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode), XFree);
    if (!map || perCode < 1) {
        *error = "no keyboard map";
        return false;
    }
    // The map holds `perCode` symbols per keycode, starting at minCode. With minCode 8 and perCode
    // 7, keycode 10 has entries 14 to 20. A keycode is free when its whole row is NoSymbol.
    auto isFree = [&](int code) {
        for (int i = 0; i < perCode; ++i) {
            if (map.get()[(code - minCode) * perCode + i] != NoSymbol) return false;
        }
        return true;
    };
    // The search runs down from the highest keycode and carries on from there for the next name,
    // so no keycode is examined from the top again.
    int code = maxCode;
    for (const std::string& name : keysyms) {
        const KeySym sym = XStringToKeysym(name.c_str());
        if (sym == NoSymbol) {
            *error = "unknown keysym " + name;
            return false;
        }
        // A keysym that some key already produces keeps that key and uses up no free one.
        if (XKeysymToKeycode(d.get(), sym) != 0) continue;
        while (code >= minCode && !isFree(code)) --code;
        if (code < minCode) {
            *error = "no free keycode for " + name;
            return false;
        }
        std::vector<KeySym> row(static_cast<std::size_t>(perCode), NoSymbol);
        row[0] = sym;
        XChangeKeyboardMapping(d.get(), code, perCode, row.data(), 1);
        // The local copy must change too, because isFree reads it and not the server: otherwise
        // the next name would find this keycode free and overwrite it.
        map.get()[(code - minCode) * perCode] = sym;
    }
    // Waits until the server has handled the changes, so a program started after the return finds
    // the new map.
    XSync(d.get(), False);
    return true;
}

}  // namespace x11test
