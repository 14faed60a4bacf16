#include "preview/AudioOutput.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <filesystem>

#include "core/system/FileIo.h"

namespace zrkview {

AudioOutput::~AudioOutput() { Release(); }

bool AudioOutput::Open(const char* forcedDriver) {
  // Qt owns the process's signals; SDL must not take SIGINT and SIGTERM for itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (forcedDriver) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, forcedDriver, SDL_HINT_OVERRIDE);
  } else {
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);  // the environment's choice, or SDL's own
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (Mix_OpenAudio(FREQUENCY, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

void AudioOutput::Restart() {
  Release();
  // SDL does not fall back to its dummy driver by itself when no device can be opened.
  open_ = Open(nullptr) || Open("dummy");
  if (open_) Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3);
}

void AudioOutput::FreeMusic() {
  if (!music_) return;
  Mix_HaltMusic();
  Mix_FreeMusic(music_);
  music_ = nullptr;
}

void AudioOutput::Release() {
  FreeMusic();
  if (open_) {
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
  }
}

void AudioOutput::PlayFromCache(const zrk::Bytes& bytes, const QString& cacheFile) {
  // The previous sound may still read this very file: let it go before the file is replaced.
  FreeMusic();
  const std::filesystem::path path(cacheFile.toStdString());
  zrk::AtomicFile file(path);
  const bool written = file.Open().ok() && file.Append(bytes).ok() && file.Commit(false).ok();
  if (!written) {
    currentFile_.clear();
    return;
  }
  PlayFile(cacheFile);
}

bool AudioOutput::PlayFile(const QString& path) {
  FreeMusic();
  currentFile_ = path;
  if (!open_) return false;
  music_ = Mix_LoadMUS(path.toUtf8().constData());
  if (!music_) return false;
  if (Mix_PlayMusic(music_, 1) != 0) {
    FreeMusic();
    return false;
  }
  return true;
}

bool AudioOutput::IsPlaying() const { return open_ && music_ && Mix_PlayingMusic() != 0; }

QString AudioOutput::driver() const {
  if (!open_) return {};
  const char* name = SDL_GetCurrentAudioDriver();
  return name ? QString::fromUtf8(name) : QString();
}

double AudioOutput::PositionSeconds() const {
  if (!open_ || !music_) return -1;
  return Mix_GetMusicPosition(music_);
}

}  // namespace zrkview
