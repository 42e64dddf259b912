#include "platform/backend.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

namespace lumbrik {

SdlLibraries::SdlLibraries(bool video) : m_video(video) {
    const Uint32 flags = video ? SDL_INIT_VIDEO | SDL_INIT_EVENTS : 0;
    if (SDL_InitSubSystem(flags) != 0) {
        m_error = std::string("SDL could not start: ") + SDL_GetError();
        return;
    }
    if (TTF_Init() != 0) {
        m_error = std::string("SDL_ttf could not start: ") + TTF_GetError();
        SDL_QuitSubSystem(flags);
        return;
    }
    IMG_Init(IMG_INIT_PNG);
    m_ok = true;
}

SdlLibraries::~SdlLibraries() {
    if (!m_ok)
        return;
    TTF_Quit();
    SDL_QuitSubSystem(m_video ? SDL_INIT_VIDEO | SDL_INIT_EVENTS : 0);
}

} // namespace lumbrik
