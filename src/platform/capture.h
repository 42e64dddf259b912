#pragma once
// Screen capture: the last drawn frame as a 24-bit RGB image, and saving an image as PNG.
// Works the same in the window and headless, since both draw through an SDL renderer.

#include "protocol/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SDL_Renderer;

namespace lumbrik {

struct RgbImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // width * height * 3 bytes, rows top to bottom
};

// Reads the renderer's current target (never an empty image), or why it cannot be read.
Result<RgbImage> captureScreen(SDL_Renderer* renderer);

// Writes a PNG (to a temporary name, then renamed).
Result<void> savePng(const RgbImage& image, const std::filesystem::path& file);

} // namespace lumbrik
