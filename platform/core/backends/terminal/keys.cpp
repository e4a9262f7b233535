// The key table of keys.h.
#include "keys.h"

namespace terminal {

using core::DialogKey;
using finalcut::FKey;

// Several terminal keys may share one dialog key, so the core's rules need not know which was
// pressed. An empty result makes DialogWindow::OnKey return false before it touches the focus or
// the core.
std::optional<DialogKey> DialogKeyOf(FKey key) {
    switch (key) {
        case FKey::Tab:
            return DialogKey::Tab;
        case FKey::Back_tab:
            return DialogKey::BackTab;
        case FKey::Ctrl_c:
            return DialogKey::Cancel;
        case FKey::Return:
        case FKey::Enter:
            return DialogKey::Enter;
        case FKey::Space:
            return DialogKey::Space;
        case FKey::Escape:
        case FKey::Escape_mintty:
            return DialogKey::Escape;
        case FKey::Up:
            return DialogKey::Up;
        case FKey::Down:
            return DialogKey::Down;
        // Either key gives OpenList, while plain Down above stays a separate dialog key.
        case FKey::Meta_down:
        case FKey::F4:
            return DialogKey::OpenList;
        default:
            return std::nullopt;
    }
}

}  // namespace terminal
