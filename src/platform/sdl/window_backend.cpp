#include "platform/backend.h"

#include <SDL.h>

namespace lumbrik {

namespace {

class WindowBackend final : public Backend {
  public:
    WindowBackend(int width, int height, const std::string& title, std::string& error) : m_libraries(true) {
        if (!m_libraries.ok()) {
            error = m_libraries.error();
            return;
        }
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        m_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                    height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!m_window) {
            error = std::string("cannot open the window: ") + SDL_GetError();
            return;
        }
        SDL_SetWindowMinimumSize(m_window, 225, 400);
        m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!m_renderer) // no GPU (a virtual display): draw in software
            m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        if (!m_renderer)
            error = std::string("cannot create a renderer: ") + SDL_GetError();
        SDL_StartTextInput();
    }
    ~WindowBackend() override {
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
    }
    bool ready() const { return m_renderer != nullptr; }
    SDL_Renderer* renderer() override { return m_renderer; }
    void outputSize(int& width, int& height) override {
        SDL_GetRendererOutputSize(m_renderer, &width, &height);
    }
    void present() override { SDL_RenderPresent(m_renderer); }
    bool headless() const override { return false; }
    SDL_Window* window() override { return m_window; }
    void setNeverSleep(bool on) override {
        if (on)
            SDL_DisableScreenSaver();
        else
            SDL_EnableScreenSaver();
    }

  private:
    SdlLibraries m_libraries;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
};

} // namespace

std::unique_ptr<Backend> makeWindowBackend(int width, int height, const std::string& title,
                                           std::string& error) {
    auto backend = std::make_unique<WindowBackend>(width, height, title, error);
    if (!backend->ready())
        return nullptr;
    return backend;
}

} // namespace lumbrik
