#include "platform/backend.h"

#include <SDL.h>

namespace lumbrik {

namespace {

class HeadlessBackend final : public Backend {
  public:
    HeadlessBackend(int width, int height, std::string& error) : m_libraries(false) {
        if (!m_libraries.ok()) {
            error = m_libraries.error();
            return;
        }
        m_surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!m_surface) {
            error = std::string("cannot create the off-screen surface: ") + SDL_GetError();
            return;
        }
        m_renderer = SDL_CreateSoftwareRenderer(m_surface);
        if (!m_renderer)
            error = std::string("cannot create the software renderer: ") + SDL_GetError();
    }
    ~HeadlessBackend() override {
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_surface)
            SDL_FreeSurface(m_surface);
    }
    bool ready() const { return m_renderer != nullptr; }
    SDL_Renderer* renderer() override { return m_renderer; }
    void outputSize(int& width, int& height) override {
        width = m_surface->w;
        height = m_surface->h;
    }
    void present(const std::vector<Rect>&) override { SDL_RenderPresent(m_renderer); }
    bool headless() const override { return true; }

  private:
    SdlLibraries m_libraries;
    SDL_Surface* m_surface = nullptr;
    SDL_Renderer* m_renderer = nullptr;
};

} // namespace

std::unique_ptr<Backend> makeHeadlessBackend(int width, int height, std::string& error) {
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        error = "the off-screen size must be between 1x1 and 8192x8192";
        return nullptr;
    }
    auto backend = std::make_unique<HeadlessBackend>(width, height, error);
    if (!backend->ready())
        return nullptr;
    return backend;
}

} // namespace lumbrik
