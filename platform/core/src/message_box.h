// message_box.h - a message box, and what comes before every one.
//
// A message box tells the operator that something failed; before it comes
// up the core
//   - asks the program's I/O for the reason of its latest failure (the
//     source handed over at start, core/run.h) and, when there is one,
//     shows it on the status line of the dialog the box belongs to, and
//     writes it to standard error unless the window system draws on the
//     terminal standard error goes to;
//   - has the window system drop the keys and clicks made so far, so that
//     nothing typed before the box was up answers it.
// Then the box is shown over its dialog by that dialog's view, or by the
// window system itself for a box without an owner, over the innermost
// dialog running when there is one: this is the one place that decides.
#ifndef CORE_MESSAGE_BOX_H
#define CORE_MESSAGE_BOX_H

#include <string_view>

namespace core {

class DialogModel;

// Shows the box with the buttons of `type` and returns the ID of the one
// that dismissed it; IDOK when there is no window system.  `owner` is the
// dialog the box belongs to, or null.
int ShowMessageBox(DialogModel* owner, std::u16string_view text, std::u16string_view caption, unsigned type);

}  // namespace core

#endif  // CORE_MESSAGE_BOX_H
