#pragma once
// Canvas: lays out a scene's object tree on the 450 x 800 reference canvas and draws it through an
// SDL renderer, scaled to the output and letterboxed. Text goes through SDL2_ttf with the bundled
// font, sprites through SDL2_image; rendered texts, shapes and sprites are cached, so a frame that
// shows what the last one showed costs only the blits. Objects outside the visible area (or outside
// a scroll view) are skipped. Layout results are written back to each object's `laidOut` rect,
// which the input layer uses for hit tests.

#include "platform/ui.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;
struct SDL_Surface;
typedef struct _TTF_Font TTF_Font; // NOLINT(bugprone-reserved-identifier): SDL_ttf's own name

namespace spdlog {
class logger;
}

namespace lumbrik {

class ContentFiles;

class Canvas {
  public:
    struct PixelRect {
        int x, y, w, h;
    };

    static constexpr float kWidth = 450.f;
    static constexpr float kHeight = 800.f;

    Canvas(SDL_Renderer* renderer, const ContentFiles& content, spdlog::logger& log);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Pixel size of the output; sets the scale and the letterbox offsets.
    void setOutputSize(int width, int height);
    int outputWidth() const { return m_outW; }
    int outputHeight() const { return m_outH; }

    // Computes every object's laidOut rect without drawing (the input layer needs it before the
    // first frame is drawn).
    void layout(Object& root);
    // Draws the scene, then `overlay` (the App's notices) on top of it when given.
    void draw(Object& root, const Color& background, const Color& letterbox, Object* overlay = nullptr);

    // Output pixel -> canvas unit.
    void toCanvas(float px, float py, float& cx, float& cy) const;

    SDL_Renderer* renderer() const { return m_renderer; }

    // Incremental drawing repaints only where the picture changed since the last frame. Only for an
    // output that keeps its pixels between frames (an off-screen surface, a window's framebuffer).
    // Without it, a frame where anything changed repaints everything (a swap chain keeps nothing),
    // and a frame where nothing changed draws nothing.
    void setIncremental(bool on) {
        m_incremental = on;
        m_hasLastFrame = false;
    }
    // Forces the next draw to repaint everything.
    void invalidate() { m_hasLastFrame = false; }
    // Draws from now on with `renderer` (a resized window's new surface, a reset device): every
    // texture made with the old one is dropped and the next draw repaints everything.
    void setRenderer(SDL_Renderer* renderer);
    std::size_t lastRepaintedPixels() const { return m_lastRepaintedPixels; }
    // The output rectangles repainted since the last call (draws in between add up), for the
    // backend to show; empty when the picture did not change.
    std::vector<PixelRect> takeDamage() { return std::exchange(m_damage, {}); }
    std::size_t cachedTextures() const { return m_textCache.size() + m_shapeCache.size() + m_scaled.size(); }

  private:
    struct CachedText {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
    };

    // One thing to paint: a component of an object, with what decides its look hashed.
    struct Item {
        enum class Part : std::uint8_t { Image, RawImage, Text };
        Object* object;
        Part part;
        float alpha;
        PixelRect clip, bounds;
        std::uint64_t hash;
        Text style; // text items: the style and string as shown (placeholder, caret)
        std::string shown;
        bool caret;
        bool opaque = false; // a plain, unrotated, fully opaque rectangle: hides what is under it
    };
    struct PaintedItem {
        std::uint64_t hash;
        PixelRect bounds;
    };

    void layoutTree(Object& o, const LaidOutRect& parentRect, float parentCx, float parentCy,
                    float parentScale);
    void collect(Object& o, float alpha, const PixelRect& clip);
    void paint(const Item& item);
    void copy(SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect& dst, float rotation);
    void mergeDirty(std::vector<PixelRect>& dirty, const PixelRect& output) const;
    void trimCaches();
    void dropTextures();
    void addDamage(const PixelRect& area);
    bool placeText(const Object& o, const Text& text, const std::string& shown, SDL_Rect& dst);
    void drawImage(Object& o, const Image& image, float alpha);
    void drawRawImage(Object& o, RawImage& raw, float alpha);
    void drawText(const Object& o, const Text& text, const std::string& shown, float alpha, bool caret);
    void drawShape(const LaidOutRect& r, const Color& c, float radius, float outline, float alpha,
                   float rotation);
    void drawRadial(const LaidOutRect& r, const Color& c, float fill, float alpha);

    PixelRect toPixels(const LaidOutRect& r) const;
    TTF_Font* font(int pixelSize, bool bold);
    SDL_Surface* spriteSurface(const std::string& path);
    SDL_Texture* scaled(SDL_Surface* picture, const SDL_Rect& src, int w, int h);
    CachedText renderText(const std::string& s, int pixelSize, bool bold, int wrapWidth, TextAlign align);
    SDL_Texture* shape(int w, int h, int radius, int outline, std::uint32_t rgb);

    SDL_Renderer* m_renderer;
    const ContentFiles& m_content;
    spdlog::logger& m_log;
    int m_outW = 450, m_outH = 800;
    float m_scale = 1.f, m_offX = 0.f, m_offY = 0.f;

    std::map<std::pair<int, bool>, TTF_Font*> m_fonts;
    std::unordered_map<std::string, SDL_Surface*> m_sprites;
    std::map<std::tuple<const void*, int, int, int, int, int, int>, SDL_Texture*> m_scaled;
    std::map<std::tuple<std::string, int, bool, int, int>, CachedText> m_textCache;
    std::map<std::tuple<int, int, int, int, std::uint32_t>, SDL_Texture*> m_shapeCache;
    // Keyed by the pixel buffer; the cache holds a reference and frees the surface once only it does.
    std::map<const RawImage::Pixels*, std::pair<std::shared_ptr<const RawImage::Pixels>, SDL_Surface*>>
        m_rawSurfaces;
    std::string m_missingFontLogged;
    SDL_Texture* m_placedTexture = nullptr;

    bool m_incremental = false;
    bool m_hasLastFrame = false;
    std::uint64_t m_lastFrameKey = 0;
    std::vector<Item> m_items;
    std::vector<PaintedItem> m_lastItems;
    std::size_t m_lastRepaintedPixels = 0;
    std::vector<PixelRect> m_damage;
};

} // namespace lumbrik
