// icon_images.h - the dialog's icons as FLTK images for the window manager.
//
// core::Icon holds decoded images as 0xAARRGGBB words; FLTK's RGB images
// take bytes in R, G, B, A order.  The window gets every image of the big
// icon and of the small one, so the window manager can pick its size.
#ifndef X11_ICON_IMAGES_H
#define X11_ICON_IMAGES_H

#include <cstdint>
#include <vector>

#include "core/resources.h"

class Fl_Window;

namespace x11 {

// The pixels of `image` as R, G, B, A bytes, top row first.
std::vector<std::uint8_t> ToRgbaBytes(const core::IconImage& image);

// Sets the images of `big` and `small` (either may be null, or the same
// icon) as the icons of `window`.  No icon at all leaves the window's icon
// unset.
void SetWindowIcons(Fl_Window& window, const core::Icon* big, const core::Icon* small);

}  // namespace x11

#endif  // X11_ICON_IMAGES_H
