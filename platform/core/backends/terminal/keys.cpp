// The key table of keys.h.
#include "keys.h"

namespace terminal {

using finalcut::FKey;

KeyAction ActionFor(FKey key, Look focused, bool listOpen) {
    switch (key) {
        case FKey::Escape:
        case FKey::Escape_mintty:
            return listOpen ? KeyAction::PassOn : KeyAction::Cancel;
        case FKey::Ctrl_c:
            return KeyAction::Cancel;
        case FKey::Return:
        case FKey::Enter:
        case FKey::Space:
            return focused == Look::Button ? KeyAction::Press : KeyAction::PassOn;
        default:
            return KeyAction::PassOn;
    }
}

}  // namespace terminal
