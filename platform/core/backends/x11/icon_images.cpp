// icon_images.cpp - the dialog's icons as FLTK images for the window manager.
#include "icon_images.h"

#include <memory>

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

namespace x11 {
namespace {

// The images of both icons, each size once (the big icon's image wins).
std::vector<const core::IconImage*> DistinctImages(const core::Icon* big, const core::Icon* small) {
    std::vector<const core::IconImage*> images;
    for (const core::Icon* icon : {big, small}) {
        if (!icon) continue;
        for (const core::IconImage& image : icon->images) {
            const bool valid = image.width > 0 && image.height > 0 &&
                               image.rgba.size() == static_cast<std::size_t>(image.width) * image.height;
            bool known = false;
            for (const core::IconImage* seen : images) {
                known = known || (seen->width == image.width && seen->height == image.height);
            }
            if (valid && !known) images.push_back(&image);
        }
    }
    return images;
}

}  // namespace

std::vector<std::uint8_t> ToRgbaBytes(const core::IconImage& image) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(image.rgba.size() * 4);
    for (std::uint32_t pixel : image.rgba) {
        bytes.push_back(static_cast<std::uint8_t>(pixel >> 16));  // red
        bytes.push_back(static_cast<std::uint8_t>(pixel >> 8));   // green
        bytes.push_back(static_cast<std::uint8_t>(pixel));        // blue
        bytes.push_back(static_cast<std::uint8_t>(pixel >> 24));  // alpha
    }
    return bytes;
}

void SetWindowIcons(Fl_Window& window, const core::Icon* big, const core::Icon* small) {
    const std::vector<const core::IconImage*> sources = DistinctImages(big, small);
    if (sources.empty()) return;
    // The window copies the images it is given; these live until it has.
    std::vector<std::vector<std::uint8_t>> pixels;
    std::vector<std::unique_ptr<Fl_RGB_Image>> images;
    std::vector<const Fl_RGB_Image*> list;
    for (const core::IconImage* source : sources) {
        pixels.push_back(ToRgbaBytes(*source));
        images.push_back(
            std::make_unique<Fl_RGB_Image>(pixels.back().data(), source->width, source->height, 4));
        list.push_back(images.back().get());
    }
    window.icons(list.data(), static_cast<int>(list.size()));
}

}  // namespace x11
