#include "platform/canvas.h"

#include "platform/content.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <cmath>
#include <spdlog/spdlog.h>
#include <vector>

namespace lumbrik {

namespace {

Uint8 channel(float v) {
    return static_cast<Uint8>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f);
}

constexpr std::size_t kTextCacheLimit = 2048;
constexpr std::size_t kShapeCacheLimit = 1024;

} // namespace

Canvas::Canvas(SDL_Renderer* renderer, const ContentFiles& content, spdlog::logger& log)
    : m_renderer(renderer), m_content(content), m_log(log) {
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
}

Canvas::~Canvas() {
    for (auto& [k, t] : m_textCache)
        SDL_DestroyTexture(t.texture);
    for (auto& [k, t] : m_shapeCache)
        SDL_DestroyTexture(t);
    for (auto& [k, t] : m_sprites)
        SDL_DestroyTexture(t);
    for (auto& [k, t] : m_rawTextures)
        SDL_DestroyTexture(t.second);
    for (auto& [k, f] : m_fonts)
        TTF_CloseFont(f);
}

void Canvas::setOutputSize(int width, int height) {
    m_outW = std::max(1, width);
    m_outH = std::max(1, height);
    m_scale = std::min(static_cast<float>(m_outW) / kWidth, static_cast<float>(m_outH) / kHeight);
    m_offX = (static_cast<float>(m_outW) - kWidth * m_scale) / 2.f;
    m_offY = (static_cast<float>(m_outH) - kHeight * m_scale) / 2.f;
}

void Canvas::toCanvas(float px, float py, float& cx, float& cy) const {
    cx = (px - m_offX) / m_scale;
    cy = (py - m_offY) / m_scale;
}

Canvas::PixelRect Canvas::toPixels(const LaidOutRect& r) const {
    const float x0 = std::floor(m_offX + r.x * m_scale + 0.5f);
    const float y0 = std::floor(m_offY + r.y * m_scale + 0.5f);
    const float x1 = std::floor(m_offX + (r.x + r.w) * m_scale + 0.5f);
    const float y1 = std::floor(m_offY + (r.y + r.h) * m_scale + 0.5f);
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

void Canvas::layout(Object& root) {
    root.laidOut = {0.f, 0.f, kWidth, kHeight};
    for (const auto& c : root.children())
        layoutTree(*c, root.laidOut, kWidth / 2.f, kHeight / 2.f, 1.f);
}

void Canvas::layoutTree(Object& o, const LaidOutRect& parentRect, float parentCx, float parentCy,
                        float parentScale) {
    // Sizes and offsets are in the parent's unscaled units, then scaled about the parent's centre.
    const float parentW = parentRect.w / parentScale;
    const float parentH = parentRect.h / parentScale;
    const float w = o.rect.stretchW ? parentW + o.rect.w : o.rect.w;
    const float h = o.rect.stretchH ? parentH + o.rect.h : o.rect.h;
    const float offX = (o.rect.anchorX - 0.5f) * parentW + o.x;
    const float offY = (o.rect.anchorY - 0.5f) * parentH + o.y;
    const float cx = parentCx + offX * parentScale;
    const float cy = parentCy + offY * parentScale;
    const float scale = parentScale * o.scale;
    o.laidOut = {cx - w * scale / 2.f, cy - h * scale / 2.f, w * scale, h * scale};

    if (o.scrollRect) {
        // The content child hangs from the viewport's top; the vertical position 1 shows its top,
        // 0 its bottom.
        for (const auto& c : o.children()) {
            if (c->name() != o.scrollRect->content) {
                layoutTree(*c, o.laidOut, cx, cy, scale);
                continue;
            }
            const float contentH = c->rect.stretchH ? h + c->rect.h : c->rect.h;
            const float overflow = std::max(0.f, contentH - h);
            const float v = std::clamp(o.scrollRect->vertical, 0.f, 1.f);
            const float contentCy = -h / 2.f + contentH / 2.f - (1.f - v) * overflow;
            const float contentW = c->rect.stretchW ? w + c->rect.w : c->rect.w;
            const float ccx = cx + c->x * scale;
            const float ccy = cy + contentCy * scale;
            const float cs = scale * c->scale;
            c->laidOut = {ccx - contentW * cs / 2.f, ccy - contentH * cs / 2.f, contentW * cs, contentH * cs};
            for (const auto& gc : c->children())
                layoutTree(*gc, c->laidOut, ccx, ccy, cs);
        }
        return;
    }
    for (const auto& c : o.children())
        layoutTree(*c, o.laidOut, cx, cy, scale);
}

void Canvas::draw(Object& root, const Color& background, const Color& letterbox) {
    layout(root);
    SDL_RenderSetClipRect(m_renderer, nullptr);
    SDL_SetRenderDrawColor(m_renderer, channel(letterbox.r), channel(letterbox.g), channel(letterbox.b), 255);
    SDL_RenderClear(m_renderer);
    const PixelRect screen = toPixels({0.f, 0.f, kWidth, kHeight});
    SDL_Rect bg{screen.x, screen.y, screen.w, screen.h};
    SDL_SetRenderDrawColor(m_renderer, channel(background.r), channel(background.g), channel(background.b),
                           255);
    SDL_RenderFillRect(m_renderer, &bg);
    SDL_RenderSetClipRect(m_renderer, &bg);
    for (const auto& c : root.children())
        drawTree(*c, 1.f, &screen);
    SDL_RenderSetClipRect(m_renderer, nullptr);

    // Free run-time pictures nobody shows any more.
    for (auto it = m_rawTextures.begin(); it != m_rawTextures.end();) {
        if (it->second.first.use_count() == 1) {
            SDL_DestroyTexture(it->second.second);
            it = m_rawTextures.erase(it);
        } else {
            ++it;
        }
    }
}

void Canvas::drawTree(Object& o, float alpha, const PixelRect* clip) {
    if (!o.activeSelf())
        return;
    if (o.canvasGroup)
        alpha *= o.canvasGroup->alpha;
    if (alpha <= 0.001f)
        return;

    const PixelRect px = toPixels(o.laidOut);
    const bool visible = px.x < clip->x + clip->w && px.x + px.w > clip->x && px.y < clip->y + clip->h &&
                         px.y + px.h > clip->y;
    if (visible) {
        if (o.image)
            drawImage(o, *o.image, alpha);
        if (o.rawImage)
            drawRawImage(o, *o.rawImage, alpha);
        if (o.inputField && o.text) {
            const bool empty = o.inputField->text.empty();
            Text shown = *o.text;
            if (empty)
                shown.color.a *= 0.45f;
            drawText(o, shown, empty ? o.inputField->placeholder : o.inputField->text, alpha,
                     o.inputField->focused);
        } else if (o.text && !o.text->text.empty()) {
            drawText(o, *o.text, o.text->text, alpha, false);
        }
    }

    if (o.scrollRect || o.clipChildren) {
        // Children of a scroll view (or of a clipping panel) are clipped to it.
        PixelRect inner{std::max(px.x, clip->x), std::max(px.y, clip->y), 0, 0};
        inner.w = std::min(px.x + px.w, clip->x + clip->w) - inner.x;
        inner.h = std::min(px.y + px.h, clip->y + clip->h) - inner.y;
        if (inner.w <= 0 || inner.h <= 0)
            return;
        SDL_Rect r{inner.x, inner.y, inner.w, inner.h};
        SDL_RenderSetClipRect(m_renderer, &r);
        for (const auto& c : o.children())
            drawTree(*c, alpha, &inner);
        SDL_Rect back{clip->x, clip->y, clip->w, clip->h};
        SDL_RenderSetClipRect(m_renderer, &back);
        return;
    }
    for (const auto& c : o.children())
        drawTree(*c, alpha, clip);
}

void Canvas::drawImage(Object& o, const Image& image, float alpha) {
    const float a = image.color.a * alpha;
    if (a <= 0.001f)
        return;
    LaidOutRect r = o.laidOut;
    float fill = std::clamp(image.fill, 0.f, 1.f);
    if (image.fillMethod == FillMethod::Radial) {
        drawRadial(r, image.color, fill, alpha);
        return;
    }
    if (!image.sprite.empty()) {
        SDL_Texture* t = sprite(image.sprite);
        if (!t)
            return;
        int tw = 0, th = 0;
        SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
        SDL_Rect src{0, 0, tw, th};
        if (image.fillMethod == FillMethod::Horizontal) {
            r.w *= fill;
            src.w = static_cast<int>(static_cast<float>(tw) * fill);
        } else if (image.fillMethod == FillMethod::Vertical) {
            // Vertical fill grows from the bottom.
            r.y += r.h * (1.f - fill);
            r.h *= fill;
            src.y = static_cast<int>(static_cast<float>(th) * (1.f - fill));
            src.h = th - src.y;
        }
        const PixelRect p = toPixels(r);
        SDL_Rect dst{p.x, p.y, p.w, p.h};
        SDL_SetTextureColorMod(t, channel(image.color.r), channel(image.color.g), channel(image.color.b));
        SDL_SetTextureAlphaMod(t, channel(a));
        SDL_RenderCopyEx(m_renderer, t, &src, &dst, o.rotation, nullptr, SDL_FLIP_NONE);
        return;
    }
    if (image.fillMethod == FillMethod::Horizontal)
        r.w *= fill;
    else if (image.fillMethod == FillMethod::Vertical) {
        r.y += r.h * (1.f - fill);
        r.h *= fill;
    }
    drawShape(r, image.color, image.radius * (o.laidOut.w / std::max(o.rect.w, 1.f)), image.outline, alpha,
              o.rotation);
}

void Canvas::drawShape(const LaidOutRect& r, const Color& c, float radius, float outline, float alpha,
                       float rotation) {
    const PixelRect p = toPixels(r);
    if (p.w <= 0 || p.h <= 0)
        return;
    const Uint8 a = channel(c.a * alpha);
    const int pr = static_cast<int>(std::min({radius * m_scale, p.w / 2.f, p.h / 2.f}));
    const int po = static_cast<int>(std::ceil(outline * m_scale));
    if (pr <= 0 && po <= 0 && std::fmod(std::fabs(rotation), 360.f) < 0.01f) {
        SDL_Rect dst{p.x, p.y, p.w, p.h};
        SDL_SetRenderDrawColor(m_renderer, channel(c.r), channel(c.g), channel(c.b), a);
        SDL_RenderFillRect(m_renderer, &dst);
        return;
    }
    SDL_Texture* t = shape(p.w, p.h, pr, po);
    if (!t)
        return;
    SDL_Rect dst{p.x, p.y, p.w, p.h};
    SDL_SetTextureColorMod(t, channel(c.r), channel(c.g), channel(c.b));
    SDL_SetTextureAlphaMod(t, a);
    SDL_RenderCopyEx(m_renderer, t, nullptr, &dst, rotation, nullptr, SDL_FLIP_NONE);
}

void Canvas::drawRadial(const LaidOutRect& r, const Color& c, float fill, float alpha) {
    // A pie from 12 o'clock, clockwise, as a triangle fan.
    if (fill <= 0.f)
        return;
    const PixelRect p = toPixels(r);
    const float cx = static_cast<float>(p.x) + static_cast<float>(p.w) / 2.f;
    const float cy = static_cast<float>(p.y) + static_cast<float>(p.h) / 2.f;
    const float rx = static_cast<float>(p.w) / 2.f, ry = static_cast<float>(p.h) / 2.f;
    const SDL_Color col{channel(c.r), channel(c.g), channel(c.b), channel(c.a * alpha)};
    const int segments = std::max(3, static_cast<int>(96.f * fill));
    std::vector<SDL_Vertex> verts;
    verts.reserve(static_cast<std::size_t>(segments) * 3);
    const float total = fill * 2.f * static_cast<float>(M_PI);
    for (int i = 0; i < segments; ++i) {
        const float a0 = total * static_cast<float>(i) / static_cast<float>(segments);
        const float a1 = total * static_cast<float>(i + 1) / static_cast<float>(segments);
        verts.push_back({{cx, cy}, col, {0, 0}});
        verts.push_back({{cx + rx * std::sin(a0), cy - ry * std::cos(a0)}, col, {0, 0}});
        verts.push_back({{cx + rx * std::sin(a1), cy - ry * std::cos(a1)}, col, {0, 0}});
    }
    SDL_RenderGeometry(m_renderer, nullptr, verts.data(), static_cast<int>(verts.size()), nullptr, 0);
}

void Canvas::drawRawImage(Object& o, RawImage& raw, float alpha) {
    SDL_Texture* t = nullptr;
    if (raw.pixels && raw.pixels->width > 0 && raw.pixels->height > 0 &&
        raw.pixels->rgba.size() >= static_cast<std::size_t>(raw.pixels->width * raw.pixels->height * 4)) {
        auto it = m_rawTextures.find(raw.pixels.get());
        if (it == m_rawTextures.end()) {
            SDL_Texture* tex =
                SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                  raw.pixels->width, raw.pixels->height);
            if (!tex)
                return;
            SDL_UpdateTexture(tex, nullptr, raw.pixels->rgba.data(), raw.pixels->width * 4);
            SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
            it = m_rawTextures.emplace(raw.pixels.get(), std::make_pair(raw.pixels, tex)).first;
        }
        t = it->second.second;
    } else if (!raw.texture.empty()) {
        t = sprite(raw.texture);
    }
    if (!t)
        return;
    const PixelRect p = toPixels(o.laidOut);
    SDL_Rect dst{p.x, p.y, p.w, p.h};
    SDL_SetTextureColorMod(t, channel(raw.color.r), channel(raw.color.g), channel(raw.color.b));
    SDL_SetTextureAlphaMod(t, channel(raw.color.a * alpha));
    SDL_RenderCopyEx(m_renderer, t, nullptr, &dst, o.rotation, nullptr, SDL_FLIP_NONE);
}

void Canvas::drawText(const Object& o, const Text& text, const std::string& shown, float alpha, bool caret) {
    const PixelRect box = toPixels(o.laidOut);
    if (box.w <= 0 || box.h <= 0)
        return;
    const float a = text.color.a * alpha;
    std::string value = caret ? shown + "|" : shown;
    if (value.empty() || a <= 0.001f)
        return;
    int size = std::max(
        6, static_cast<int>(std::lround(text.size * m_scale * (o.laidOut.w / std::max(o.rect.w, 1.f)))));
    if (o.rect.w <= 0.f)
        size = std::max(6, static_cast<int>(std::lround(text.size * m_scale)));
    const int wrap = text.wrap ? box.w : 0;
    CachedText rendered = renderText(value, size, text.bold, wrap, text.align);
    // Shrink a text that does not fit its box, down to 60 % of its size.
    const int minSize = std::max(6, size * 6 / 10);
    while (rendered.texture && (rendered.h > box.h || rendered.w > box.w) && size > minSize) {
        size -= std::max(1, size / 12);
        rendered = renderText(value, size, text.bold, wrap, text.align);
    }
    if (!rendered.texture)
        return;
    int x = box.x;
    if (text.align == TextAlign::Center)
        x = box.x + (box.w - rendered.w) / 2;
    else if (text.align == TextAlign::Right)
        x = box.x + box.w - rendered.w;
    int y = box.y + (box.h - rendered.h) / 2;
    if (text.valign == VerticalAlign::Top)
        y = box.y;
    else if (text.valign == VerticalAlign::Bottom)
        y = box.y + box.h - rendered.h;
    SDL_Rect dst{x, y, rendered.w, rendered.h};
    SDL_SetTextureColorMod(rendered.texture, channel(text.color.r), channel(text.color.g),
                           channel(text.color.b));
    SDL_SetTextureAlphaMod(rendered.texture, channel(a));
    SDL_RenderCopyEx(m_renderer, rendered.texture, nullptr, &dst, o.rotation, nullptr, SDL_FLIP_NONE);
}

TTF_Font* Canvas::font(int pixelSize, bool bold) {
    auto key = std::make_pair(pixelSize, bold);
    if (auto it = m_fonts.find(key); it != m_fonts.end())
        return it->second;
    auto file = m_content.resolve(bold ? "fonts/DejaVuSans-Bold.ttf" : "fonts/DejaVuSans.ttf");
    TTF_Font* f = TTF_OpenFont(file.c_str(), pixelSize);
    if (!f) {
        if (m_missingFontLogged != file.string()) {
            m_log.error("cannot open font {}: {}", file.string(), TTF_GetError());
            m_missingFontLogged = file.string();
        }
        return nullptr;
    }
    TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    m_fonts.emplace(key, f);
    return f;
}

Canvas::CachedText Canvas::renderText(const std::string& s, int pixelSize, bool bold, int wrapWidth,
                                      TextAlign align) {
    auto key = std::make_tuple(s, pixelSize, bold, wrapWidth, static_cast<int>(align));
    if (auto it = m_textCache.find(key); it != m_textCache.end())
        return it->second;
    TTF_Font* f = font(pixelSize, bold);
    if (!f)
        return {};
    TTF_SetFontWrappedAlign(f, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                               : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                           : TTF_WRAPPED_ALIGN_CENTER);
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface* surface = wrapWidth > 0 ? TTF_RenderUTF8_Blended_Wrapped(f, s.c_str(), white, wrapWidth)
                                         : TTF_RenderUTF8_Blended(f, s.c_str(), white);
    if (!surface)
        return {};
    CachedText out;
    out.texture = SDL_CreateTextureFromSurface(m_renderer, surface);
    out.w = surface->w;
    out.h = surface->h;
    SDL_FreeSurface(surface);
    if (!out.texture)
        return {};
    SDL_SetTextureBlendMode(out.texture, SDL_BLENDMODE_BLEND);
    if (m_textCache.size() >= kTextCacheLimit) {
        for (auto& [k, t] : m_textCache)
            SDL_DestroyTexture(t.texture);
        m_textCache.clear();
    }
    m_textCache.emplace(std::move(key), out);
    return out;
}

SDL_Texture* Canvas::shape(int w, int h, int radius, int outline) {
    auto key = std::make_tuple(w, h, radius, outline);
    if (auto it = m_shapeCache.find(key); it != m_shapeCache.end())
        return it->second;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return nullptr;
    auto* pixels = static_cast<Uint32*>(surface->pixels);
    const int pitch = surface->pitch / 4;
    // Coverage of a rounded rectangle, antialiased by the distance to its edge.
    auto coverage = [&](float px, float py, float inset) {
        const float r = std::max(0.f, static_cast<float>(radius) - inset);
        const float left = inset + r, right = static_cast<float>(w) - inset - r;
        const float top = inset + r, bottom = static_cast<float>(h) - inset - r;
        const float dx = px < left ? left - px : (px > right ? px - right : 0.f);
        const float dy = py < top ? top - py : (py > bottom ? py - bottom : 0.f);
        float dist;
        if (dx > 0.f && dy > 0.f)
            dist = std::sqrt(dx * dx + dy * dy) - r;
        else
            dist = std::max({inset - px, px - (static_cast<float>(w) - inset), inset - py,
                             py - (static_cast<float>(h) - inset)});
        return std::clamp(0.5f - dist, 0.f, 1.f);
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            float cov = coverage(px, py, 0.f);
            if (outline > 0)
                cov = std::max(0.f, cov - coverage(px, py, static_cast<float>(outline)));
            pixels[y * pitch + x] = (static_cast<Uint32>(cov * 255.f + 0.5f) << 24) | 0x00FFFFFFu;
        }
    }
    SDL_Texture* t = SDL_CreateTextureFromSurface(m_renderer, surface);
    SDL_FreeSurface(surface);
    if (!t)
        return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    if (m_shapeCache.size() >= kShapeCacheLimit) {
        for (auto& [k, tex] : m_shapeCache)
            SDL_DestroyTexture(tex);
        m_shapeCache.clear();
    }
    m_shapeCache.emplace(key, t);
    return t;
}

SDL_Texture* Canvas::sprite(const std::string& path) {
    if (auto it = m_sprites.find(path); it != m_sprites.end())
        return it->second;
    auto file = m_content.resolve(path);
    SDL_Texture* t = file.empty() ? nullptr : IMG_LoadTexture(m_renderer, file.c_str());
    if (!t)
        m_log.error("cannot load picture '{}': {}", path,
                    file.empty() ? "not a content path" : IMG_GetError());
    else
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    m_sprites.emplace(path, t); // a failed load is remembered too, so it is logged once
    return t;
}

} // namespace lumbrik
