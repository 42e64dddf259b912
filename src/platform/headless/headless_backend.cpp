#include "platform/backend.h"

#include <SDL.h>

namespace lumbrik {

namespace {

class HeadlessBackend final : public Backend {
  public:
    HeadlessBackend(int width, int height) : m_libraries(false) {
        if (!m_libraries.ok()) {
            m_error = m_libraries.error();
            return;
        }
        m_surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!m_surface) {
            m_error = std::string("cannot create the off-screen surface: ") + SDL_GetError();
            return;
        }
        m_renderer = SDL_CreateSoftwareRenderer(m_surface);
        if (!m_renderer)
            m_error = std::string("cannot create the software renderer: ") + SDL_GetError();
    }
    ~HeadlessBackend() override {
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_surface)
            SDL_FreeSurface(m_surface);
    }
    bool ready() const { return m_renderer != nullptr; }
    // Why the surface is not ready.
    const std::string& error() const { return m_error; }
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
    std::string m_error;
};

} // namespace

Result<std::unique_ptr<Backend>> makeHeadlessBackend(int width, int height) {
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return Failure{"the off-screen size must be between 1x1 and 8192x8192"};
    auto backend = std::make_unique<HeadlessBackend>(width, height);
    if (!backend->ready())
        return Failure{backend->error()};
    return std::unique_ptr<Backend>(std::move(backend));
}

} // namespace lumbrik
