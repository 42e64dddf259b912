#include "platform/image_decode.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace lumbrik {

namespace {

// A PNG's size from its header, read before decoding so that an oversized picture is refused
// before any pixel memory is taken. False when the bytes do not start like a PNG.
bool pngHeaderSize(std::string_view bytes, std::uint32_t& w, std::uint32_t& h) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return false;
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    w = be32(16);
    h = be32(20);
    return true;
}

} // namespace

Result<std::shared_ptr<RawImage::Pixels>> decodePng(std::string_view bytes) {
    if (bytes.empty())
        return Failure{"no picture data"};
    std::uint32_t headerW = 0, headerH = 0;
    if (pngHeaderSize(bytes, headerW, headerH) && (headerW > kMaxDecodedSide || headerH > kMaxDecodedSide))
        return Failure{"picture of " + std::to_string(headerW) + "x" + std::to_string(headerH) +
                       " pixels is too large"};
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw)
        return Failure{SDL_GetError()};
    SDL_Surface* loaded = IMG_Load_RW(rw, 1);
    if (!loaded)
        return Failure{std::string("not a picture: ") + IMG_GetError()};
    if (loaded->w <= 0 || loaded->h <= 0 || loaded->w > kMaxDecodedSide || loaded->h > kMaxDecodedSide) {
        Failure failure{"picture of " + std::to_string(loaded->w) + "x" + std::to_string(loaded->h) +
                        " pixels is too large"};
        SDL_FreeSurface(loaded);
        return failure;
    }
    // ABGR8888 is r, g, b, a in memory order on little-endian machines (SDL names packed formats
    // from the high bit); RGBA32 picks the right one for the byte order.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba)
        return Failure{SDL_GetError()};
    auto pixels = std::make_shared<RawImage::Pixels>();
    pixels->width = rgba->w;
    pixels->height = rgba->h;
    const std::size_t rowBytes = static_cast<std::size_t>(rgba->w) * 4;
    pixels->rgba.resize(rowBytes * static_cast<std::size_t>(rgba->h));
    const bool locked = SDL_MUSTLOCK(rgba) && SDL_LockSurface(rgba) == 0;
    const auto* src = static_cast<const std::uint8_t*>(rgba->pixels);
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(pixels->rgba.data() + rowBytes * static_cast<std::size_t>(y),
                    src + static_cast<std::size_t>(rgba->pitch) * static_cast<std::size_t>(y), rowBytes);
    if (locked)
        SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return pixels;
}

} // namespace lumbrik
