#pragma once
// Decoding downloaded pictures (PNG and the other formats SDL_image reads) into RGBA pixels for a
// RawImage. Pictures wider or taller than kMaxDecodedSide are refused, so a hostile download cannot
// make the game allocate gigabytes.

#include "platform/ui.h"
#include "protocol/result.h"

#include <memory>
#include <string>
#include <string_view>

namespace lumbrik {

inline constexpr int kMaxDecodedSide = 4096;

// The pixels of `bytes`, rows top to bottom, 4 bytes a pixel (r, g, b, a) (never null); a failure
// when the bytes are no picture or the picture is too large.
Result<std::shared_ptr<RawImage::Pixels>> decodePng(std::string_view bytes);

} // namespace lumbrik
