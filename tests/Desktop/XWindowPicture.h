// A picture of a window on the test display as the user sees it (the xwd program), to tell what
// the window shows by its colours where no text can be read from outside the program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class XWindowPicture {
public:
    struct Rgb {
        uint8_t r, g, b;
    };

    // The window's picture (its id as xdotool gives it); nothing when it cannot be taken or read.
    static std::optional<XWindowPicture> Take(const std::string& window);
    // Reads the xwd format (true colour, 24 or 32 bits a pixel); nothing for anything else.
    static std::optional<XWindowPicture> Parse(const std::string& bytes);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Rgb At(int x, int y) const { return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)]; }
    size_t Count(const std::function<bool(Rgb)>& wanted) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Rgb> m_pixels;
};

} // namespace testsupport
