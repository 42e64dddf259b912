#include "platform/canvas.h"

#include "protocol/content.h"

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
constexpr std::size_t kScaledCacheLimit = 512;

} // namespace

Canvas::Canvas(SDL_Renderer* renderer, const ContentFiles& content, spdlog::logger& log)
    : m_renderer(renderer), m_content(content), m_log(log) {
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
}

Canvas::~Canvas() {
    dropTextures();
    for (auto& [k, surface] : m_sprites)
        SDL_FreeSurface(surface);
    for (auto& [k, t] : m_rawSurfaces)
        SDL_FreeSurface(t.second);
    for (auto& [k, f] : m_fonts)
        TTF_CloseFont(f);
}

void Canvas::dropTextures() {
    for (auto& [k, t] : m_textCache)
        SDL_DestroyTexture(t.texture);
    m_textCache.clear();
    for (auto& [k, t] : m_shapeCache)
        SDL_DestroyTexture(t);
    m_shapeCache.clear();
    for (auto& [k, t] : m_scaled)
        SDL_DestroyTexture(t);
    m_scaled.clear();
    m_placedTexture = nullptr;
}

void Canvas::setRenderer(SDL_Renderer* renderer) {
    if (renderer == m_renderer)
        return;
    dropTextures();
    m_renderer = renderer;
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    m_hasLastFrame = false;
}

void Canvas::setOutputSize(int width, int height) {
    m_outW = std::max(1, width);
    m_outH = std::max(1, height);
    m_scale = std::min(static_cast<float>(m_outW) / kWidth, static_cast<float>(m_outH) / kHeight);
    m_offX = (static_cast<float>(m_outW) - kWidth * m_scale) / 2.f;
    m_offY = (static_cast<float>(m_outH) - kHeight * m_scale) / 2.f;
    m_hasLastFrame = false;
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
    root.laidOut = {0.f, 0.f, kWidth, kHeight, 1.f};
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
    o.laidOut = {cx - w * scale / 2.f, cy - h * scale / 2.f, w * scale, h * scale, scale};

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
            c->laidOut = {ccx - contentW * cs / 2.f, ccy - contentH * cs / 2.f, contentW * cs, contentH * cs,
                          cs};
            for (const auto& gc : c->children())
                layoutTree(*gc, c->laidOut, ccx, ccy, cs);
        }
        return;
    }
    for (const auto& c : o.children())
        layoutTree(*c, o.laidOut, cx, cy, scale);
}

namespace {

// FNV-1a over the fields that decide what an item looks like.
struct Hasher {
    std::uint64_t h = 1469598103934665603ULL;
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ULL;
        }
    }
    template <class T> void add(const T& v) { bytes(&v, sizeof v); }
    void add(const std::string& s) {
        add(s.size());
        bytes(s.data(), s.size());
    }
    void add(const Color& c) {
        add(c.r);
        add(c.g);
        add(c.b);
        add(c.a);
    }
};

// The damage hash of a picture covers every field its drawing reads. The structured bindings name
// every member, so a field added to Image or RawImage stops this compiling until it is hashed here
// (or named as one drawing does not read): the hash cannot leave out a drawn field again.
void hashDrawn(Hasher& h, const Image& image) {
    const auto& [color, sprite, fill, fillMethod, fillClockwise, radius, outline, raycastTarget,
                 preserveAspect] = image;
    (void)raycastTarget; // input only
    h.add(color);
    h.add(sprite);
    h.add(fill);
    h.add(fillMethod);
    h.add(fillClockwise);
    h.add(radius);
    h.add(outline);
    h.add(preserveAspect);
}

void hashDrawn(Hasher& h, const RawImage& image) {
    const auto& [color, texture, pixels, revision, preserveAspect] = image;
    h.add(color);
    h.add(texture);
    h.add(pixels.get());
    h.add(revision);
    h.add(preserveAspect);
}

bool intersects(const Canvas::PixelRect& a, const Canvas::PixelRect& b) {
    return a.x < b.x + b.w && a.x + a.w > b.x && a.y < b.y + b.h && a.y + a.h > b.y;
}

Canvas::PixelRect intersection(const Canvas::PixelRect& a, const Canvas::PixelRect& b) {
    Canvas::PixelRect r{std::max(a.x, b.x), std::max(a.y, b.y), 0, 0};
    r.w = std::max(0, std::min(a.x + a.w, b.x + b.w) - r.x);
    r.h = std::max(0, std::min(a.y + a.h, b.y + b.h) - r.y);
    return r;
}

bool contains(const Canvas::PixelRect& outer, const Canvas::PixelRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

Canvas::PixelRect unite(const Canvas::PixelRect& a, const Canvas::PixelRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Bounds of a rect turned about its centre: the square around its circumscribed circle.
Canvas::PixelRect rotatedBounds(const Canvas::PixelRect& r, float rotation) {
    if (std::fmod(std::fabs(rotation), 360.f) < 0.01f)
        return r;
    const int d = static_cast<int>(std::ceil(std::sqrt(float(r.w * r.w + r.h * r.h)))) + 2;
    return {r.x + r.w / 2 - d / 2, r.y + r.h / 2 - d / 2, d, d};
}

} // namespace

void Canvas::draw(Object& root, const Color& background, const Color& letterbox, Object* overlay) {
    layout(root);
    m_items.clear();
    const PixelRect screen = toPixels({0.f, 0.f, kWidth, kHeight});
    for (const auto& c : root.children())
        collect(*c, 1.f, screen);
    if (overlay) {
        layout(*overlay);
        for (const auto& c : overlay->children())
            collect(*c, 1.f, screen);
    }

    // What to repaint: everything, or only where an item changed since the last frame.
    std::vector<PixelRect> dirty;
    const PixelRect output{0, 0, m_outW, m_outH};
    Hasher frameKey;
    frameKey.add(background);
    frameKey.add(letterbox);
    const bool full = !m_hasLastFrame || frameKey.h != m_lastFrameKey;
    if (full) {
        dirty.push_back(output);
    } else {
        const std::size_t n = std::max(m_items.size(), m_lastItems.size());
        for (std::size_t i = 0; i < n; ++i) {
            const bool haveNew = i < m_items.size(), haveOld = i < m_lastItems.size();
            if (haveNew && haveOld && m_items[i].hash == m_lastItems[i].hash)
                continue;
            if (haveNew)
                dirty.push_back(m_items[i].bounds);
            if (haveOld)
                dirty.push_back(m_lastItems[i].bounds);
        }
        mergeDirty(dirty, output);
        // Without kept pixels, any change means the whole picture.
        if (!m_incremental && !dirty.empty())
            dirty.assign(1, output);
    }
    m_lastFrameKey = frameKey.h;
    m_hasLastFrame = true;
    m_lastItems.clear();
    for (const auto& item : m_items)
        m_lastItems.push_back({item.hash, item.bounds});
    m_lastRepaintedPixels = 0;

    for (const PixelRect& area : dirty) {
        if (area.w <= 0 || area.h <= 0)
            continue;
        m_lastRepaintedPixels += static_cast<std::size_t>(area.w) * static_cast<std::size_t>(area.h);
        addDamage(area);
        SDL_Rect areaRect{area.x, area.y, area.w, area.h};
        SDL_RenderSetClipRect(m_renderer, &areaRect);
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
        const PixelRect bgArea = intersection(screen, area);
        if (bgArea.x != area.x || bgArea.y != area.y || bgArea.w != area.w || bgArea.h != area.h) {
            SDL_SetRenderDrawColor(m_renderer, channel(letterbox.r), channel(letterbox.g),
                                   channel(letterbox.b), 255);
            SDL_RenderFillRect(m_renderer, &areaRect);
        }
        if (bgArea.w > 0 && bgArea.h > 0) {
            SDL_Rect bg{bgArea.x, bgArea.y, bgArea.w, bgArea.h};
            SDL_SetRenderDrawColor(m_renderer, channel(background.r), channel(background.g),
                                   channel(background.b), 255);
            SDL_RenderFillRect(m_renderer, &bg);
        }
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
        // Start at the last opaque rectangle that covers the whole area: nothing under it shows.
        std::size_t first = 0;
        for (std::size_t i = m_items.size(); i-- > 0;) {
            const Item& it = m_items[i];
            if (it.opaque && contains(intersection(it.bounds, it.clip), area)) {
                first = i;
                break;
            }
        }
        for (std::size_t i = first; i < m_items.size(); ++i) {
            const auto& item = m_items[i];
            if (!intersects(item.bounds, area))
                continue;
            const PixelRect clip = intersection(item.clip, area);
            if (clip.w <= 0 || clip.h <= 0)
                continue;
            SDL_Rect r{clip.x, clip.y, clip.w, clip.h};
            SDL_RenderSetClipRect(m_renderer, &r);
            paint(item);
        }
    }
    SDL_RenderSetClipRect(m_renderer, nullptr);
    m_items.clear();
    trimCaches();
}

void Canvas::addDamage(const PixelRect& area) {
    // Draws between two shows (a screenshot's) add up; kept few, as the merge of one frame is.
    for (auto& d : m_damage) {
        if (contains(d, area))
            return;
    }
    m_damage.push_back(area);
    if (m_damage.size() > 16) {
        PixelRect all = m_damage.front();
        for (const auto& r : m_damage)
            all = unite(all, r);
        m_damage.assign(1, all);
    }
}

void Canvas::mergeDirty(std::vector<PixelRect>& dirty, const PixelRect& output) const {
    // Overlapping areas become one; many small areas become their bounding box.
    for (auto& r : dirty)
        r = intersection(unite(r, {r.x - 1, r.y - 1, r.w + 2, r.h + 2}), output);
    bool merged = true;
    while (merged) {
        merged = false;
        for (std::size_t i = 0; i < dirty.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < dirty.size(); ++j) {
                if (intersects(dirty[i], dirty[j])) {
                    dirty[i] = unite(dirty[i], dirty[j]);
                    dirty.erase(dirty.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
        }
    }
    if (dirty.size() > 8) {
        PixelRect all = dirty.front();
        for (const auto& r : dirty)
            all = unite(all, r);
        dirty.assign(1, all);
    }
}

void Canvas::trimCaches() {
    // Eviction waits for the end of a frame: items of the frame point at cached textures.
    if (m_textCache.size() > kTextCacheLimit) {
        for (auto& [k, t] : m_textCache)
            SDL_DestroyTexture(t.texture);
        m_textCache.clear();
    }
    if (m_shapeCache.size() > kShapeCacheLimit) {
        for (auto& [k, tex] : m_shapeCache)
            SDL_DestroyTexture(tex);
        m_shapeCache.clear();
    }
    // Free run-time pictures nobody shows any more (and their scaled copies).
    bool freed = false;
    for (auto it = m_rawSurfaces.begin(); it != m_rawSurfaces.end();) {
        if (it->second.first.use_count() == 1) {
            SDL_FreeSurface(it->second.second);
            it = m_rawSurfaces.erase(it);
            freed = true;
        } else {
            ++it;
        }
    }
    if (freed || m_scaled.size() > kScaledCacheLimit) {
        for (auto& [k, t] : m_scaled)
            SDL_DestroyTexture(t);
        m_scaled.clear();
    }
}

void Canvas::collect(Object& o, float alpha, const PixelRect& clip) {
    if (!o.activeSelf())
        return;
    if (o.canvasGroup)
        alpha *= o.canvasGroup->alpha;
    if (alpha <= 0.001f)
        return;

    const PixelRect px = toPixels(o.laidOut);
    const PixelRect bounds = rotatedBounds(px, o.rotation);
    auto push = [&](Item::Part part, PixelRect itemBounds, Hasher& h) {
        if (!intersects(itemBounds, clip))
            return;
        h.add(&o);
        h.add(part);
        h.add(px.x);
        h.add(px.y);
        h.add(px.w);
        h.add(px.h);
        h.add(o.rotation);
        h.add(alpha);
        h.add(clip.x);
        h.add(clip.y);
        h.add(clip.w);
        h.add(clip.h);
        m_items.push_back({&o, part, alpha, clip, itemBounds, h.h, {}, {}, false});
    };
    if (o.image) {
        Hasher h;
        const Image& im = *o.image;
        hashDrawn(h, im);
        push(Item::Part::Image, bounds, h);
        if (!m_items.empty() && m_items.back().object == &o && m_items.back().part == Item::Part::Image) {
            const bool unrotated = std::fmod(std::fabs(o.rotation), 360.f) < 0.01f;
            m_items.back().opaque = im.sprite.empty() && im.radius <= 0.f && im.outline <= 0.f &&
                                    im.fillMethod == FillMethod::None && unrotated &&
                                    im.color.a * alpha >= 0.999f;
        }
    }
    if (o.rawImage) {
        Hasher h;
        hashDrawn(h, *o.rawImage);
        push(Item::Part::RawImage, bounds, h);
    }
    if (o.text) {
        Text style = *o.text;
        std::string shown = style.text;
        bool caret = false;
        if (o.inputField) {
            const bool empty = o.inputField->text.empty();
            if (empty)
                style.color.a *= 0.45f;
            shown = empty ? o.inputField->placeholder : o.inputField->text;
            caret = o.inputField->focused;
        }
        if (!shown.empty() || caret) {
            SDL_Rect dst{};
            if (placeText(o, style, caret ? shown + "|" : shown, dst)) {
                Hasher h;
                h.add(shown);
                h.add(style.size);
                h.add(style.color);
                h.add(style.align);
                h.add(style.valign);
                h.add(style.bold);
                h.add(style.wrap);
                h.add(caret);
                h.add(dst.x);
                h.add(dst.y);
                h.add(dst.w);
                h.add(dst.h);
                const PixelRect textBounds =
                    rotatedBounds(unite(px, {dst.x, dst.y, dst.w, dst.h}), o.rotation);
                const std::size_t before = m_items.size();
                push(Item::Part::Text, textBounds, h);
                if (m_items.size() > before) {
                    m_items.back().style = std::move(style);
                    m_items.back().shown = std::move(shown);
                    m_items.back().caret = caret;
                }
            }
        }
    }

    if (o.scrollRect || o.clipChildren) {
        // Children of a scroll view (or of a clipping panel) are clipped to it.
        const PixelRect inner = intersection(px, clip);
        if (inner.w <= 0 || inner.h <= 0)
            return;
        for (const auto& c : o.children())
            collect(*c, alpha, inner);
        return;
    }
    for (const auto& c : o.children())
        collect(*c, alpha, clip);
}

void Canvas::paint(const Item& item) {
    Object& o = *item.object;
    switch (item.part) {
    case Item::Part::Image:
        drawImage(o, *o.image, item.alpha);
        break;
    case Item::Part::RawImage:
        drawRawImage(o, *o.rawImage, item.alpha);
        break;
    case Item::Part::Text:
        drawText(o, item.style, item.shown, item.alpha, item.caret);
        break;
    }
}

void Canvas::copy(SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect& dst, float rotation) {
    // The plain copy for unrotated pictures: the software renderer's rotating path crops scaled ones.
    if (std::fmod(std::fabs(rotation), 360.f) < 0.01f)
        SDL_RenderCopy(m_renderer, texture, src, &dst);
    else
        SDL_RenderCopyEx(m_renderer, texture, src, &dst, rotation, nullptr, SDL_FLIP_NONE);
}

void Canvas::drawImage(Object& o, const Image& image, float alpha) {
    const float a = image.color.a * alpha;
    if (a <= 0.001f)
        return;
    LaidOutRect r = o.laidOut;
    float fill = std::clamp(image.fill, 0.f, 1.f);
    if (image.fillMethod == FillMethod::Radial) {
        drawRadial(r, image.color, image.fillClockwise ? fill : -fill, alpha);
        return;
    }
    if (!image.sprite.empty()) {
        SDL_Surface* picture = spriteSurface(image.sprite);
        if (!picture)
            return;
        const int tw = picture->w, th = picture->h;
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
        if (image.preserveAspect && image.fillMethod == FillMethod::None && tw > 0 && th > 0) {
            const float fit = std::min(r.w / static_cast<float>(tw), r.h / static_cast<float>(th));
            const float w = static_cast<float>(tw) * fit, h = static_cast<float>(th) * fit;
            r.x += (r.w - w) / 2.f;
            r.y += (r.h - h) / 2.f;
            r.w = w;
            r.h = h;
        }
        const PixelRect p = toPixels(r);
        SDL_Rect dst{p.x, p.y, p.w, p.h};
        SDL_Texture* t = scaled(picture, src, dst.w, dst.h);
        if (!t)
            return;
        SDL_SetTextureColorMod(t, channel(image.color.r), channel(image.color.g), channel(image.color.b));
        SDL_SetTextureAlphaMod(t, channel(a));
        copy(t, nullptr, dst, o.rotation);
        return;
    }
    if (image.fillMethod == FillMethod::Horizontal)
        r.w *= fill;
    else if (image.fillMethod == FillMethod::Vertical) {
        r.y += r.h * (1.f - fill);
        r.h *= fill;
    }
    drawShape(r, image.color, image.radius * o.laidOut.scale, image.outline, alpha, o.rotation);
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
        if (a == 255)
            SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
        SDL_RenderFillRect(m_renderer, &dst);
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
        return;
    }
    const std::uint32_t rgb =
        (std::uint32_t(channel(c.r)) << 16) | (std::uint32_t(channel(c.g)) << 8) | channel(c.b);
    SDL_Texture* t = shape(p.w, p.h, pr, po, rgb);
    if (!t)
        return;
    SDL_Rect dst{p.x, p.y, p.w, p.h};
    SDL_SetTextureAlphaMod(t, a);
    copy(t, nullptr, dst, rotation);
}

void Canvas::drawRadial(const LaidOutRect& r, const Color& c, float fill, float alpha) {
    // A pie from 12 o'clock, clockwise, as a triangle fan.
    // A negative fill runs anticlockwise.
    const float direction = fill < 0.f ? -1.f : 1.f;
    fill = std::fabs(fill);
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
        verts.push_back({{cx + direction * rx * std::sin(a0), cy - ry * std::cos(a0)}, col, {0, 0}});
        verts.push_back({{cx + direction * rx * std::sin(a1), cy - ry * std::cos(a1)}, col, {0, 0}});
    }
    SDL_RenderGeometry(m_renderer, nullptr, verts.data(), static_cast<int>(verts.size()), nullptr, 0);
}

void Canvas::drawRawImage(Object& o, RawImage& raw, float alpha) {
    SDL_Surface* picture = nullptr;
    if (raw.pixels && raw.pixels->width > 0 && raw.pixels->height > 0 &&
        raw.pixels->rgba.size() >=
            static_cast<std::size_t>(raw.pixels->width) * static_cast<std::size_t>(raw.pixels->height) * 4) {
        auto it = m_rawSurfaces.find(raw.pixels.get());
        if (it == m_rawSurfaces.end()) {
            SDL_Surface* wrapped = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<std::uint8_t*>(raw.pixels->rgba.data()), raw.pixels->width, raw.pixels->height, 32,
                raw.pixels->width * 4, SDL_PIXELFORMAT_ABGR8888);
            SDL_Surface* converted =
                wrapped ? SDL_ConvertSurfaceFormat(wrapped, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
            SDL_FreeSurface(wrapped);
            if (!converted)
                return;
            it = m_rawSurfaces.emplace(raw.pixels.get(), std::make_pair(raw.pixels, converted)).first;
        }
        picture = it->second.second;
    } else if (!raw.texture.empty()) {
        picture = spriteSurface(raw.texture);
    }
    if (!picture)
        return;
    LaidOutRect r = o.laidOut;
    if (raw.preserveAspect) {
        // Letterboxed: the whole picture, as large as fits, never stretched.
        const float fit =
            std::min(r.w / static_cast<float>(picture->w), r.h / static_cast<float>(picture->h));
        const float w = static_cast<float>(picture->w) * fit, h = static_cast<float>(picture->h) * fit;
        r.x += (r.w - w) / 2.f;
        r.y += (r.h - h) / 2.f;
        r.w = w;
        r.h = h;
    }
    const PixelRect p = toPixels(r);
    SDL_Rect dst{p.x, p.y, p.w, p.h};
    SDL_Texture* t = scaled(picture, {0, 0, picture->w, picture->h}, dst.w, dst.h);
    if (!t)
        return;
    SDL_SetTextureColorMod(t, channel(raw.color.r), channel(raw.color.g), channel(raw.color.b));
    SDL_SetTextureAlphaMod(t, channel(raw.color.a * alpha));
    copy(t, nullptr, dst, o.rotation);
}

bool Canvas::placeText(const Object& o, const Text& text, const std::string& shown, SDL_Rect& dst) {
    const PixelRect box = toPixels(o.laidOut);
    // Blanks at the end draw nothing, but measured with the text they push a centred or
    // right-aligned label off its place ("Level 1 " sat left of the title above it).
    std::string value = shown;
    if (text.align != TextAlign::Left) {
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
    }
    if (box.w <= 0 || box.h <= 0 || value.empty())
        return false;
    int size = std::max(6, static_cast<int>(std::lround(text.size * m_scale * o.laidOut.scale)));
    const int wrap = text.wrap ? box.w : 0;
    CachedText rendered = renderText(value, size, text.bold, wrap, text.align);
    // Shrink a text that does not fit its box, down to 60 % of its size.
    const int minSize = std::max(6, size * 6 / 10);
    while (rendered.texture && (rendered.h > box.h || rendered.w > box.w) && size > minSize) {
        size -= std::max(1, size / 12);
        rendered = renderText(value, size, text.bold, wrap, text.align);
    }
    if (!rendered.texture)
        return false;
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
    dst = {x, y, rendered.w, rendered.h};
    m_placedTexture = rendered.texture;
    return true;
}

void Canvas::drawText(const Object& o, const Text& text, const std::string& shown, float alpha, bool caret) {
    const float a = text.color.a * alpha;
    if (a <= 0.001f)
        return;
    SDL_Rect dst{};
    if (!placeText(o, text, caret ? shown + "|" : shown, dst))
        return;
    SDL_Texture* texture = m_placedTexture;
    SDL_SetTextureColorMod(texture, channel(text.color.r), channel(text.color.g), channel(text.color.b));
    SDL_SetTextureAlphaMod(texture, channel(a));
    copy(texture, nullptr, dst, o.rotation);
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
    m_textCache.emplace(std::move(key), out);
    return out;
}

SDL_Texture* Canvas::shape(int w, int h, int radius, int outline, std::uint32_t rgb) {
    auto key = std::make_tuple(w, h, radius, outline, rgb);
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
            pixels[y * pitch + x] = (static_cast<Uint32>(cov * 255.f + 0.5f) << 24) | rgb;
        }
    }
    SDL_Texture* t = SDL_CreateTextureFromSurface(m_renderer, surface);
    SDL_FreeSurface(surface);
    if (!t)
        return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    m_shapeCache.emplace(key, t);
    return t;
}

SDL_Surface* Canvas::spriteSurface(const std::string& path) {
    if (auto it = m_sprites.find(path); it != m_sprites.end())
        return it->second;
    auto file = m_content.resolve(path);
    SDL_Surface* loaded = file.empty() ? nullptr : IMG_Load(file.c_str());
    SDL_Surface* picture = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    SDL_FreeSurface(loaded);
    if (!picture)
        m_log.error("cannot load picture '{}': {}", path,
                    file.empty() ? "not a content path" : IMG_GetError());
    m_sprites.emplace(path, picture); // a failed load is remembered too, so it is logged once
    return picture;
}

SDL_Texture* Canvas::scaled(SDL_Surface* picture, const SDL_Rect& src, int w, int h) {
    // Pictures are scaled here, smoothly, to the exact pixel size they are drawn at: SDL's software
    // renderer crops scaled pictures with alpha, and a GPU's scaling of text-like art is blurrier.
    if (w <= 0 || h <= 0 || src.w <= 0 || src.h <= 0)
        return nullptr;
    auto key = std::make_tuple(static_cast<const void*>(picture), src.x, src.y, src.w, src.h, w, h);
    if (auto it = m_scaled.find(key); it != m_scaled.end())
        return it->second;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!out)
        return nullptr;
    SDL_Rect from = src;
    if (w == src.w && h == src.h) {
        SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(picture, &from, out, nullptr);
    } else {
        SDL_SoftStretchLinear(picture, &from, out, nullptr);
    }
    SDL_Texture* t = SDL_CreateTextureFromSurface(m_renderer, out);
    SDL_FreeSurface(out);
    if (t)
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    m_scaled.emplace(key, t);
    return t;
}

} // namespace lumbrik
