#pragma once
// The two places a frame can be drawn: a resizable SDL2 window, or an off-screen software surface
// for headless runs (no display needed). Both hand the App an SDL renderer, so drawing, screen
// capture and screenshots are the same code in both. The window backend also owns the window's
// event queue; the headless backend has no events (the script driver injects input instead).

#include <memory>
#include <string>

struct SDL_Renderer;
struct SDL_Window;

namespace lumbrik {

class Backend {
  public:
    virtual ~Backend() = default;
    virtual SDL_Renderer* renderer() = 0;
    virtual void outputSize(int& width, int& height) = 0;
    virtual void present() = 0;
    virtual bool headless() const = 0;
    virtual SDL_Window* window() { return nullptr; }
    // Asks the platform to keep the screen from sleeping (window only).
    virtual void setNeverSleep(bool) {}
};

// An off-screen surface of width x height pixels. Returns null and sets `error` on failure.
std::unique_ptr<Backend> makeHeadlessBackend(int width, int height, std::string& error);
// A resizable window of width x height pixels titled `title`.
std::unique_ptr<Backend> makeWindowBackend(int width, int height, const std::string& title,
                                           std::string& error);

// Reference-counted start and stop of SDL, SDL_ttf and SDL_image, so two Apps can coexist.
class SdlLibraries {
  public:
    explicit SdlLibraries(bool video);
    ~SdlLibraries();
    SdlLibraries(const SdlLibraries&) = delete;
    SdlLibraries& operator=(const SdlLibraries&) = delete;
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }

  private:
    bool m_video;
    bool m_ok = false;
    std::string m_error;
};

} // namespace lumbrik
