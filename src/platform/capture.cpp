#include "platform/capture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <system_error>
#include <unistd.h>

namespace lumbrik {

Result<RgbImage> captureScreen(SDL_Renderer* renderer) {
    RgbImage image;
    int w = 0, h = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        return Failure{std::string("no frame to capture: ") + SDL_GetError()};
    image.width = w;
    image.height = h;
    image.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, image.rgb.data(), w * 3) != 0)
        return Failure{std::string("reading the frame failed: ") + SDL_GetError()};
    return image;
}

Result<void> savePng(const RgbImage& image, const std::filesystem::path& file) {
    if (image.width <= 0 || image.height <= 0)
        return Failure{"empty image"};
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(image.rgb.data()), image.width,
                                           image.height, 24, image.width * 3, SDL_PIXELFORMAT_RGB24);
    if (!surface)
        return Failure{SDL_GetError()};
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    auto temp = file;
    temp += ".tmp-" + std::to_string(getpid());
    bool ok = IMG_SavePNG(surface, temp.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!ok) {
        Failure failure{std::string("cannot write ") + file.string() + ": " + IMG_GetError()};
        std::filesystem::remove(temp, ec);
        return failure;
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        Failure failure{"cannot write " + file.string() + ": " + ec.message()};
        std::filesystem::remove(temp, ec);
        return failure;
    }
    return {};
}

} // namespace lumbrik
