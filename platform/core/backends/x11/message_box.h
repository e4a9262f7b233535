// message_box.h - the modal message box.
//
// A window titled with the caption that shows the text, wrapped, above its
// OK button (MB_OK, the one type the program shows), centred over the
// dialog it belongs to.  It runs its own event loop and returns only once it is dismissed:
// by a button, Esc or the window manager's close button.
#ifndef X11_MESSAGE_BOX_H
#define X11_MESSAGE_BOX_H

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dialog_units.h"
#include "font_fallback.h"
#include "window_description.h"

class Fl_Window;

namespace x11 {

struct MessageBoxRequest {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    unsigned type = 0;    // MB_OK
    DialogFont font;
    std::optional<PixelRect> over;  // the owner's window on the screen; the screen when none
};

class MessageBox {
public:
    MessageBox(const MessageBoxRequest& request, FontFallback& fallback);
    ~MessageBox();
    MessageBox(const MessageBox&) = delete;
    MessageBox& operator=(const MessageBox&) = delete;

    // Shows the box and handles events until it is dismissed; `afterEvents`
    // runs each time events were handled.  Returns IDOK.
    int Run(const std::function<void()>& afterEvents);

    ProbeMessageBox Describe() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace x11

#endif  // X11_MESSAGE_BOX_H
