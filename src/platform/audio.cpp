#include "platform/audio.h"

#include "protocol/content.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <spdlog/spdlog.h>

namespace lumbrik {

namespace {

constexpr int kFrequency = 22050;
constexpr int kChannels = 2;
constexpr int kChunkBytes = 1024;
constexpr int kMixChannels = 16;

int mixVolume(float volume) {
    return static_cast<int>(std::lround(std::clamp(volume, 0.f, 1.f) * MIX_MAX_VOLUME));
}

} // namespace

// A decoded sound: a mixer chunk when a device is open; headless, only the fact that it decoded.
struct Audio::Clip {
    Mix_Chunk* chunk = nullptr;
    bool ok = false;
    ~Clip() {
        if (chunk)
            Mix_FreeChunk(chunk);
    }
};

Audio::Audio(spdlog::logger& log, const ContentFiles& content, bool device) : m_log(log), m_content(content) {
    if (!device)
        return;
    // Opening the device can take tens of milliseconds (a sound server, or drivers tried one by
    // one when there is none); the game starts meanwhile.
    m_opening = std::async(std::launch::async, [&log] {
        // SDL keeps its error text per thread; a thread it did not start must free it itself.
        struct ThreadStorageCleanup {
            ~ThreadStorageCleanup() { SDL_TLSCleanup(); }
        } cleanup;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            log.warn("no sound: the audio system could not start ({})", SDL_GetError());
            return false;
        }
        // The mixer counts its openings, so two games in one process share one device.
        if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, kChannels, kChunkBytes) != 0) {
            log.warn("no sound: no audio device could be opened ({})", Mix_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        Mix_AllocateChannels(kMixChannels);
        return true;
    });
}

bool Audio::deviceOpen() {
    if (m_opening.valid() && m_opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        m_open = m_opening.get();
        if (m_open) {
            // Clips decoded while no device was open hold no chunk: decode them again for it,
            // and start the loop that was asked for meanwhile.
            m_clips.clear();
            if (!m_music.empty() && m_musicOn && m_volume > 0.f) {
                if (Clip* loop = load(m_music, true); loop && loop->chunk) {
                    Mix_VolumeChunk(loop->chunk, mixVolume(m_volume));
                    Mix_PlayChannel(-1, loop->chunk, -1);
                }
            }
        }
    }
    return m_open;
}

bool Audio::audible() {
    return deviceOpen();
}

Audio::~Audio() {
    if (m_opening.valid())
        m_open = m_opening.get();
    if (!m_open)
        return;
    for (auto& [name, clip] : m_clips) {
        if (clip->chunk)
            for (int c = 0; c < kMixChannels; ++c)
                if (Mix_GetChunk(c) == clip->chunk)
                    Mix_HaltChannel(c);
    }
    m_clips.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Audio::Clip* Audio::load(const std::string& name, bool music) {
    if (auto it = m_clips.find(name); it != m_clips.end())
        return it->second->ok ? it->second.get() : nullptr;
    auto clip = std::make_unique<Clip>();
    const std::filesystem::path file = m_content.resolve("sounds/" + name + ".wav");
    if (deviceOpen()) {
        clip->chunk = Mix_LoadWAV(file.string().c_str());
        clip->ok = clip->chunk != nullptr;
    } else {
        // No device: decode once anyway, so a broken file is noticed headless too.
        SDL_AudioSpec spec;
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        if (SDL_LoadWAV(file.string().c_str(), &spec, &buffer, &length)) {
            SDL_FreeWAV(buffer);
            clip->ok = length > 0;
        }
    }
    if (!clip->ok)
        m_log.warn("{} '{}' is not played: {} cannot be read ({})", music ? "music" : "sound", name,
                   file.string(), SDL_GetError());
    Clip* result = clip->ok ? clip.get() : nullptr;
    m_clips.emplace(name, std::move(clip));
    return result;
}

void Audio::record(const std::string& name) {
    if (m_played.size() == kRecordLength)
        m_played.pop_front();
    m_played.push_back(name);
}

void Audio::play(std::string_view name) {
    if (!m_effectsOn || m_volume <= 0.f)
        return;
    const std::string key(name);
    deviceOpen();
    Clip* clip = load(key, false);
    if (!clip)
        return;
    record(key);
    if (clip->chunk) {
        Mix_VolumeChunk(clip->chunk, mixVolume(m_volume));
        Mix_PlayChannel(-1, clip->chunk, 0);
    }
}

void Audio::playMusic(std::string_view name) {
    if (m_music == name)
        return;
    stopMusic();
    m_music = name;
    startMusic();
}

void Audio::startMusic() {
    if (m_music.empty() || !m_musicOn || m_volume <= 0.f)
        return;
    deviceOpen();
    Clip* clip = load(m_music, true);
    if (!clip)
        return;
    record(m_music);
    if (clip->chunk) {
        Mix_VolumeChunk(clip->chunk, mixVolume(m_volume));
        Mix_PlayChannel(-1, clip->chunk, -1);
    }
}

void Audio::stopMusic() {
    if (m_music.empty())
        return;
    if (m_open) {
        if (auto it = m_clips.find(m_music); it != m_clips.end() && it->second->chunk)
            for (int c = 0; c < kMixChannels; ++c)
                if (Mix_Playing(c) && Mix_GetChunk(c) == it->second->chunk)
                    Mix_HaltChannel(c);
    }
    m_music.clear();
}

void Audio::setMusicOn(bool on) {
    if (on == m_musicOn)
        return;
    const std::string loop = m_music;
    stopMusic();
    m_musicOn = on;
    m_music = loop;
    startMusic();
}

void Audio::setVolume(float volume) {
    const float before = m_volume;
    m_volume = std::isfinite(volume) ? std::clamp(volume, 0.f, 1.f) : before;
    if (!m_open || m_music.empty())
        return;
    auto it = m_clips.find(m_music);
    if (it != m_clips.end() && it->second->chunk) {
        Mix_VolumeChunk(it->second->chunk, mixVolume(m_volume));
    } else if (before <= 0.f && m_volume > 0.f) {
        const std::string loop = m_music;
        m_music.clear();
        playMusic(loop);
    }
}

std::deque<std::string> Audio::takePlayed() {
    std::deque<std::string> out;
    out.swap(m_played);
    return out;
}

} // namespace lumbrik
