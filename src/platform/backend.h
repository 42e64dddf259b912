#pragma once
// The two places a frame can be drawn: a resizable SDL2 window, or an off-screen software surface
// for headless runs (no display needed). Both hand the App an SDL renderer, so drawing, screen
// capture and screenshots are the same code in both. The window backend also owns the window's
// event queue; the headless backend has no events (the script driver injects input instead).
//
// Both keep the picture between frames, so the canvas repaints only what changed and the backend
// shows only those rectangles; a frame that changed nothing shows nothing new. The renderer may
// change (a resized window gets a new off-screen surface); the canvas follows renderer().

#include "protocol/result.h"

#include <memory>
#include <string>
#include <vector>

struct SDL_Renderer;
struct SDL_Window;
union SDL_Event;

namespace spdlog {
class logger;
}

namespace lumbrik {

// How a window shows what the canvas drew.
enum class WindowPresent {
    Auto,        // Texture on a GPU, Framebuffer where the renderer would rasterise on the CPU anyway
    Framebuffer, // software drawing into the window's own surface, damaged rectangles pushed to it
    Texture,     // software drawing off-screen, damaged rectangles uploaded to a streaming texture
    Direct,      // the canvas draws with the window's renderer, the whole picture when anything changed
};

class Backend {
  public:
    struct Rect {
        int x, y, w, h;
    };

    virtual ~Backend() = default;
    virtual SDL_Renderer* renderer() = 0;
    virtual void outputSize(int& width, int& height) = 0;
    // Shows the frame. `damage` holds the output rectangles repainted since the last call; empty
    // when nothing changed (nothing is shown then, unless the window needs its picture again).
    virtual void present(const std::vector<Rect>& damage) = 0;
    virtual bool headless() const = 0;
    virtual SDL_Window* window() { return nullptr; }
    // Asks the platform to keep the screen from sleeping (window only).
    virtual void setNeverSleep(bool) {}
    // True when a change repaints only its rectangles; false: the whole picture is repainted
    // (the renderer does not keep its pixels between frames).
    virtual bool keepsPixels() const { return true; }
    // True once after the renderer lost what it drew (a device or target reset): the next frame
    // repaints everything.
    virtual bool takeLostPicture() { return false; }
    // Window events (exposed, resized, minimised, renderer resets); the App passes each one on.
    virtual void handleEvent(const SDL_Event&) {}
    // The way the frames reach the screen (window only).
    virtual WindowPresent presentMode() const { return WindowPresent::Direct; }
};

// An off-screen surface of width x height pixels (never null), or why there is none.
Result<std::unique_ptr<Backend>> makeHeadlessBackend(int width, int height);
// A resizable window of width x height pixels titled `title`, showing its frames as `present` says.
Result<std::unique_ptr<Backend>> makeWindowBackend(int width, int height, const std::string& title,
                                                   WindowPresent present, spdlog::logger& log);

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
