#include "platform/backend.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <spdlog/spdlog.h>
#include <utility>

namespace lumbrik {

namespace {

const char* modeName(WindowPresent mode) {
    switch (mode) {
    case WindowPresent::Auto:
        return "auto";
    case WindowPresent::Framebuffer:
        return "framebuffer";
    case WindowPresent::Texture:
        return "texture";
    case WindowPresent::Direct:
        return "direct";
    }
    return "?";
}

// True for an OpenGL renderer that rasterises on the CPU (Mesa's llvmpipe or softpipe, as on a
// virtual display): every full-window copy costs the game's own CPU, so drawing into the window's
// framebuffer and pushing only the damaged rectangles is cheaper there.
bool rasterisesOnCpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned int kGlRenderer = 0x1F01;
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    if (!name)
        return false;
    const std::string text(reinterpret_cast<const char*>(name));
    return text.find("llvmpipe") != std::string::npos || text.find("softpipe") != std::string::npos ||
           text.find("Software") != std::string::npos;
}

class WindowBackend final : public Backend {
  public:
    WindowBackend(int width, int height, const std::string& title, WindowPresent mode, spdlog::logger& log)
        : m_libraries(true), m_log(log) {
        if (!m_libraries.ok()) {
            m_error = m_libraries.error();
            return;
        }
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        // The window's own surface, not one emulated through a renderer texture, where the system has it.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        m_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                    height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!m_window) {
            m_error = std::string("cannot open the window: ") + SDL_GetError();
            return;
        }
        SDL_SetWindowMinimumSize(m_window, 225, 400);
        m_mode = mode;
        if (m_mode != WindowPresent::Framebuffer) {
            m_gpu = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
            if (!m_gpu && m_mode != WindowPresent::Auto)
                m_log.warn("no accelerated renderer ({}); drawing into the window's framebuffer",
                           SDL_GetError());
            if (m_mode == WindowPresent::Auto)
                m_mode =
                    m_gpu && !rasterisesOnCpu(m_gpu) ? WindowPresent::Texture : WindowPresent::Framebuffer;
            if (!m_gpu)
                m_mode = WindowPresent::Framebuffer;
        }
        if (m_mode == WindowPresent::Framebuffer) {
            if (m_gpu)
                SDL_DestroyRenderer(m_gpu);
            m_gpu = nullptr;
            // SDL's software renderer draws into the window surface and follows its resizes itself.
            m_canvasRenderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        } else if (m_mode == WindowPresent::Texture) {
            if (!makeOffscreen())
                startDirect();
        } else {
            startDirect();
        }
        if (!m_canvasRenderer) {
            m_error = std::string("cannot create a renderer: ") + SDL_GetError();
            return;
        }
        m_log.info("window frames: {}", modeName(m_mode));
        SDL_StartTextInput();
    }
    ~WindowBackend() override {
        dropOffscreen();
        if (m_canvasRenderer && m_canvasRenderer != m_gpu)
            SDL_DestroyRenderer(m_canvasRenderer);
        if (m_gpu)
            SDL_DestroyRenderer(m_gpu);
        if (m_window)
            SDL_DestroyWindow(m_window);
    }
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;

    bool ready() const { return m_canvasRenderer != nullptr; }
    // Why the window is not ready.
    const std::string& error() const { return m_error; }
    SDL_Renderer* renderer() override { return m_canvasRenderer; }
    WindowPresent presentMode() const override { return m_mode; }
    bool keepsPixels() const override { return m_mode != WindowPresent::Direct; }

    void outputSize(int& width, int& height) override {
        if (m_mode == WindowPresent::Texture) {
            gpuOutputSize(width, height);
            if ((width != m_surface->w || height != m_surface->h) && !makeOffscreen()) {
                dropOffscreen();
                startDirect();
            }
            width = std::max(1, width);
            height = std::max(1, height);
            return;
        }
        SDL_GetRendererOutputSize(m_canvasRenderer, &width, &height);
    }

    void present(const std::vector<Rect>& damage) override {
        if (SDL_GetWindowFlags(m_window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) {
            // Nothing to see; the whole picture goes out again once the window is back.
            m_showAll = true;
            return;
        }
        switch (m_mode) {
        case WindowPresent::Framebuffer:
            presentFramebuffer(damage);
            break;
        case WindowPresent::Texture:
            presentTexture(damage);
            break;
        case WindowPresent::Auto:
        case WindowPresent::Direct:
            if (!damage.empty() || m_showAll)
                SDL_RenderPresent(m_canvasRenderer);
            m_showAll = false;
            break;
        }
    }

    bool takeLostPicture() override { return std::exchange(m_lostPicture, false); }

    void handleEvent(const SDL_Event& event) override {
        switch (event.type) {
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_RESTORED ||
                event.window.event == SDL_WINDOWEVENT_SHOWN ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
                m_showAll = true;
                // A swap chain keeps nothing: what shows must be drawn again.
                if (m_mode == WindowPresent::Direct)
                    m_lostPicture = true;
            }
            break;
        case SDL_RENDER_TARGETS_RESET:
            m_showAll = true;
            if (m_mode == WindowPresent::Direct)
                m_lostPicture = true;
            break;
        case SDL_RENDER_DEVICE_RESET:
            m_log.warn("the renderer was reset; drawing everything again");
            m_showAll = true;
            m_lostPicture = true;
            if (m_mode == WindowPresent::Texture && !makeTexture(m_surface->w, m_surface->h)) {
                dropOffscreen();
                startDirect();
            }
            break;
        default:
            break;
        }
    }

    bool headless() const override { return false; }
    SDL_Window* window() override { return m_window; }
    void setNeverSleep(bool on) override {
        if (on)
            SDL_DisableScreenSaver();
        else
            SDL_EnableScreenSaver();
    }

  private:
    void gpuOutputSize(int& width, int& height) {
        width = height = 0;
        SDL_GetRendererOutputSize(m_gpu, &width, &height);
    }

    // The off-screen surface the canvas draws into, its software renderer and the streaming texture
    // it is shown through, at the renderer's output size.
    bool makeOffscreen() {
        int w = 0, h = 0;
        gpuOutputSize(w, h);
        w = std::max(1, w);
        h = std::max(1, h);
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        if (!renderer) {
            m_log.warn("cannot draw off-screen ({}); drawing straight to the renderer, whole frames",
                       SDL_GetError());
            SDL_FreeSurface(surface);
            return false;
        }
        if (!makeTexture(w, h)) {
            SDL_DestroyRenderer(renderer);
            SDL_FreeSurface(surface);
            return false;
        }
        // The canvas follows renderer() and repaints everything for the new one.
        if (m_canvasRenderer && m_canvasRenderer != m_gpu)
            SDL_DestroyRenderer(m_canvasRenderer);
        SDL_FreeSurface(m_surface);
        m_surface = surface;
        m_canvasRenderer = renderer;
        m_showAll = true;
        return true;
    }

    bool makeTexture(int w, int h) {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        m_texture = SDL_CreateTexture(m_gpu, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!m_texture) {
            m_log.warn("the renderer has no streaming texture ({}); drawing straight to it, whole frames",
                       SDL_GetError());
            return false;
        }
        SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_NONE);
        m_showAll = true;
        return true;
    }

    void dropOffscreen() {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        m_texture = nullptr;
        if (m_canvasRenderer && m_canvasRenderer != m_gpu) {
            SDL_DestroyRenderer(m_canvasRenderer);
            m_canvasRenderer = nullptr;
        }
        if (m_surface)
            SDL_FreeSurface(m_surface);
        m_surface = nullptr;
    }

    // Today's way, and the fallback: the canvas draws with the window's renderer.
    void startDirect() {
        m_mode = WindowPresent::Direct;
        if (!m_gpu)
            m_gpu = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!m_gpu)
            m_gpu = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        m_canvasRenderer = m_gpu;
        m_lostPicture = true;
    }

    static SDL_Rect clipped(const Rect& r, int w, int h) {
        const int x0 = std::clamp(r.x, 0, w), y0 = std::clamp(r.y, 0, h);
        const int x1 = std::clamp(r.x + r.w, 0, w), y1 = std::clamp(r.y + r.h, 0, h);
        return {x0, y0, x1 - x0, y1 - y0};
    }

    void presentFramebuffer(const std::vector<Rect>& damage) {
        if (damage.empty() && !m_showAll)
            return;
        // The software renderer batches its drawing; it must reach the surface before it is pushed.
        SDL_RenderFlush(m_canvasRenderer);
        SDL_Surface* surface = SDL_GetWindowSurface(m_window);
        if (!surface)
            return;
        if (m_showAll) {
            SDL_UpdateWindowSurface(m_window);
            m_showAll = false;
            return;
        }
        m_rects.clear();
        for (const Rect& r : damage) {
            const SDL_Rect c = clipped(r, surface->w, surface->h);
            if (c.w > 0 && c.h > 0)
                m_rects.push_back(c);
        }
        if (!m_rects.empty())
            SDL_UpdateWindowSurfaceRects(m_window, m_rects.data(), static_cast<int>(m_rects.size()));
    }

    void presentTexture(const std::vector<Rect>& damage) {
        if (damage.empty() && !m_showAll)
            return;
        SDL_RenderFlush(m_canvasRenderer);
        const auto* pixels = static_cast<const Uint8*>(m_surface->pixels);
        if (m_showAll) {
            SDL_UpdateTexture(m_texture, nullptr, pixels, m_surface->pitch);
        } else {
            for (const Rect& r : damage) {
                const SDL_Rect c = clipped(r, m_surface->w, m_surface->h);
                if (c.w > 0 && c.h > 0)
                    SDL_UpdateTexture(m_texture, &c, pixels + c.y * m_surface->pitch + c.x * 4,
                                      m_surface->pitch);
            }
        }
        m_showAll = false;
        // A swap chain's back buffer holds nothing of the last frame: the whole texture goes out.
        SDL_RenderCopy(m_gpu, m_texture, nullptr, nullptr);
        SDL_RenderPresent(m_gpu);
    }

    SdlLibraries m_libraries;
    spdlog::logger& m_log;
    SDL_Window* m_window = nullptr;
    WindowPresent m_mode = WindowPresent::Auto;
    SDL_Renderer* m_gpu = nullptr;            // the window's renderer (Texture and Direct)
    SDL_Renderer* m_canvasRenderer = nullptr; // what the canvas draws with
    SDL_Surface* m_surface = nullptr;         // Texture: the off-screen picture
    SDL_Texture* m_texture = nullptr;         // Texture: the streaming copy the window shows
    std::vector<SDL_Rect> m_rects;
    bool m_showAll = true;      // the whole picture must reach the window at the next present
    bool m_lostPicture = false; // the canvas must repaint everything
    std::string m_error;        // why the window is not ready
};

} // namespace

Result<std::unique_ptr<Backend>> makeWindowBackend(int width, int height, const std::string& title,
                                                   WindowPresent present, spdlog::logger& log) {
    auto backend = std::make_unique<WindowBackend>(width, height, title, present, log);
    if (!backend->ready())
        return Failure{backend->error()};
    return std::unique_ptr<Backend>(std::move(backend));
}

} // namespace lumbrik
