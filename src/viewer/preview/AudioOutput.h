#pragma once

#include <QString>

#include "core/base/Bytes.h"

struct _Mix_Music;

namespace zrkview {

/// Sound preview over SDL2_mixer. One sound plays at a time, in the background, from a file.
/// Every failure is silent: a sound that cannot be played is simply not heard.
class AudioOutput {
 public:
  /// Output rate of the preview.
  static constexpr int FREQUENCY = 44100;

  AudioOutput() = default;
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  /// Stops every sound, releases the output and opens it afresh at 44 100 Hz on the default
  /// device; where there is none, on SDL's dummy driver, which plays into nothing.
  void Restart();
  /// Writes `bytes` as the whole content of `cacheFile` (a name in the current directory),
  /// then plays that file. When the file cannot be written nothing is played, so that an
  /// older sound of the same name never stands in for this one.
  void PlayFromCache(const zrk::Bytes& bytes, const QString& cacheFile);
  /// Plays a sound file (ogg, wav or mp3, told by its content) from the start, once.
  /// Returns false, silently, when the output is not open or the file does not play.
  bool PlayFile(const QString& path);
  /// Stops the sound and releases the output and the file it was reading.
  void Release();

  /// True while a sound is playing.
  bool IsPlaying() const;
  /// The file being played or last played; empty when none.
  const QString& currentFile() const { return currentFile_; }
  /// The SDL audio driver in use ("dummy" after the fallback); empty when the output is closed.
  QString driver() const;
  /// How far the current sound has played, in seconds; negative when unknown.
  double PositionSeconds() const;

 private:
  bool Open(const char* forcedDriver);
  void FreeMusic();

  bool open_ = false;
  _Mix_Music* music_ = nullptr;
  QString currentFile_;
};

}  // namespace zrkview
