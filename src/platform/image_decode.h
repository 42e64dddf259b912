#pragma once
// Decoding downloaded pictures (PNG and the other formats SDL_image reads) into RGBA pixels for a
// RawImage. Pictures wider or taller than kMaxDecodedSide are refused, so a hostile download cannot
// make the game allocate gigabytes.

#include "platform/ui.h"

#include <memory>
#include <string>
#include <string_view>

namespace lumbrik {

inline constexpr int kMaxDecodedSide = 4096;

// The pixels of `bytes`, rows top to bottom, 4 bytes a pixel (r, g, b, a). Null with `error` set
// when the bytes are no picture or the picture is too large.
std::shared_ptr<RawImage::Pixels> decodePng(std::string_view bytes, std::string& error);

} // namespace lumbrik
