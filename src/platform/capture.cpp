#include "platform/capture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <system_error>
#include <unistd.h>

namespace lumbrik {

RgbImage captureScreen(SDL_Renderer* renderer, std::string& error) {
    RgbImage image;
    int w = 0, h = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) {
        error = std::string("no frame to capture: ") + SDL_GetError();
        return image;
    }
    image.width = w;
    image.height = h;
    image.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, image.rgb.data(), w * 3) != 0) {
        error = std::string("reading the frame failed: ") + SDL_GetError();
        return {};
    }
    return image;
}

bool savePng(const RgbImage& image, const std::filesystem::path& file, std::string& error) {
    if (image.width <= 0 || image.height <= 0) {
        error = "empty image";
        return false;
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(image.rgb.data()), image.width,
                                           image.height, 24, image.width * 3, SDL_PIXELFORMAT_RGB24);
    if (!surface) {
        error = SDL_GetError();
        return false;
    }
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    auto temp = file;
    temp += ".tmp-" + std::to_string(getpid());
    bool ok = IMG_SavePNG(surface, temp.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!ok) {
        error = std::string("cannot write ") + file.string() + ": " + IMG_GetError();
        std::filesystem::remove(temp, ec);
        return false;
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        error = "cannot write " + file.string() + ": " + ec.message();
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace lumbrik
