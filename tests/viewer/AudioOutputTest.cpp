#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "preview/AudioOutput.h"
#include "support/Fixtures.h"
#include "support/Needs.h"
#include "support/SoundSamples.h"

namespace zrkview {
namespace {

namespace fs = std::filesystem;
using test::Wav;

// Where a program lies on PATH; empty when it is not there.
std::string FindProgram(const std::string& name) {
  const QStringList dirs = qEnvironmentVariable("PATH", "/usr/bin").split(':');
  for (const QString& d : dirs) {
    const fs::path candidate = fs::path(d.toStdString()) / name;
    if (!d.isEmpty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// A sound made by sox in `dir`, or empty when sox (or its mp3 format) is missing.
zrk::Bytes SoxSound(const fs::path& dir, const std::string& ext, double seconds) {
  static const std::string sox = FindProgram("sox");
  if (sox.empty()) return {};
  const fs::path out = dir / ("made." + ext);
  const auto run = zrk::test::RunProgram({sox, "-n", "-r", "44100", "-c", "1", out.string(),
                                          "synth", std::to_string(seconds), "sine", "330"});
  if (run.code != 0 || !fs::exists(out)) return {};
  return zrk::test::ReadFile(out);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QTest::qWait(10);
  }
  return true;
}

// Runs each test in a fresh current directory, where the cache files go.
class Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir_.path().string())));
    sounds_ = dir_.path() / "sounds";
    fs::create_directory(sounds_);
  }
  void TearDown() override {
    audio.Release();
    QDir::setCurrent(previous_);
  }

  zrk::Bytes Ogg(double seconds) {
    zrk::Bytes ogg = SoxSound(sounds_, "ogg", seconds);
    if (ogg.empty()) ADD_FAILURE() << "sox cannot make an ogg sample";
    return ogg;
  }
  // scripts/setup-deps.sh installs sox's mp3 format with sox itself.
  zrk::Bytes Mp3(double seconds) {
    zrk::Bytes mp3 = SoxSound(sounds_, "mp3", seconds);
    if (mp3.empty()) ADD_FAILURE() << "sox cannot make an mp3 sample (libsox-fmt-mp3)";
    return mp3;
  }

  zrk::test::TempDir dir_;
  fs::path sounds_;
  QString previous_;
  AudioOutput audio;
};

TEST_F(Audio, ANewSoundStopsThePreviousAndBothCacheFilesStay) {
  const zrk::Bytes wav = Wav(3), ogg = Ogg(3);
  if (ogg.empty()) return;
  audio.Restart();
  ASSERT_FALSE(audio.driver().isEmpty());
  audio.PlayFromCache(wav, "Cache.wav");
  EXPECT_TRUE(audio.IsPlaying());
  EXPECT_EQ(audio.currentFile(), "Cache.wav");
  audio.Restart();
  EXPECT_FALSE(audio.IsPlaying());
  audio.PlayFromCache(ogg, "Cache.ogg");
  EXPECT_TRUE(audio.IsPlaying());
  EXPECT_EQ(audio.currentFile(), "Cache.ogg");
  EXPECT_EQ(zrk::test::ReadFile(dir_.path() / "Cache.wav"), wav);
  EXPECT_EQ(zrk::test::ReadFile(dir_.path() / "Cache.ogg"), ogg);
}

TEST_F(Audio, EveryKindPlaysFromItsCacheFile) {
  struct Case {
    const char* cache;
    zrk::Bytes bytes;
  };
  const Case cases[] = {
      {"Cache.wav", Wav(1)},
      {"Cache.ogg", Ogg(1)},
      {"Cache.mp3", Mp3(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cache);
    if (c.bytes.empty()) continue;  // a failure already
    audio.Restart();
    audio.PlayFromCache(c.bytes, c.cache);
    EXPECT_TRUE(audio.IsPlaying());
    EXPECT_EQ(zrk::test::ReadFile(dir_.path() / c.cache), c.bytes);
  }
}

TEST_F(Audio, TheSameSoundAgainStartsFromTheBeginning) {
  const zrk::Bytes ogg = Ogg(10);
  if (ogg.empty()) return;
  audio.Restart();
  audio.PlayFromCache(ogg, "Cache.ogg");
  ASSERT_TRUE(audio.IsPlaying());
  if (audio.PositionSeconds() < 0)
    ZRK_SKIP_WITHOUT("audio-position", "this SDL_mixer cannot tell the position");
  ASSERT_TRUE(WaitUntil([&] { return audio.PositionSeconds() >= 1; }))
      << "the sound does not advance";
  const double reached = audio.PositionSeconds();
  audio.Restart();
  QElapsedTimer sinceAgain;
  sinceAgain.start();
  audio.PlayFromCache(ogg, "Cache.ogg");
  EXPECT_TRUE(audio.IsPlaying());
  const double position = audio.PositionSeconds();
  const double elapsed = double(sinceAgain.elapsed()) / 1000;
  // The sound plays in real time: from its start it is no further on than the time since it
  // was asked for again, give or take the mixer's buffer. That time is measured, not assumed,
  // so a slow machine is no failure; from the old place it would be past `reached`.
  EXPECT_LE(position, elapsed + 0.25) << "it went on from " << reached << " s";
}

TEST_F(Audio, AnEmptyEntryWritesAnEmptyCacheFileAndPlaysNothing) {
  audio.Restart();
  audio.PlayFromCache(Wav(3), "Cache.wav");
  audio.Restart();
  audio.PlayFromCache({}, "Cache.wav");
  EXPECT_FALSE(audio.IsPlaying());
  ASSERT_TRUE(fs::exists(dir_.path() / "Cache.wav"));
  EXPECT_EQ(fs::file_size(dir_.path() / "Cache.wav"), 0u);
}

TEST_F(Audio, BytesThatAreNoSoundPlayNothingButAreStillCached) {
  const zrk::Bytes junk = zrk::test::ToBytes("this is no sound at all");
  audio.Restart();
  audio.PlayFromCache(junk, "Cache.mp3");
  EXPECT_FALSE(audio.IsPlaying());
  EXPECT_EQ(zrk::test::ReadFile(dir_.path() / "Cache.mp3"), junk);
}

TEST_F(Audio, ACacheFileThatCannotBeWrittenPlaysNothingRatherThanAnOlderSound) {
  audio.Restart();
  audio.PlayFromCache(Wav(3), "Cache.wav");
  ASSERT_TRUE(audio.IsPlaying());
  // Another program keeps the name busy: a folder stands where the file should go.
  fs::remove(dir_.path() / "Cache.wav");
  fs::create_directory(dir_.path() / "Cache.wav");
  audio.Restart();
  audio.PlayFromCache(Wav(2), "Cache.wav");
  EXPECT_FALSE(audio.IsPlaying());
  EXPECT_TRUE(fs::is_directory(dir_.path() / "Cache.wav"));
}

TEST_F(Audio, WithoutAUsableDeviceItFallsBackToTheDummyDriver) {
  const QByteArray saved = qgetenv("SDL_AUDIODRIVER");
  qputenv("SDL_AUDIODRIVER", "no-such-driver");
  audio.Restart();
  if (saved.isNull()) {
    qunsetenv("SDL_AUDIODRIVER");
  } else {
    qputenv("SDL_AUDIODRIVER", saved);
  }
  EXPECT_EQ(audio.driver(), "dummy");
  audio.PlayFromCache(Wav(1), "Cache.wav");
  EXPECT_TRUE(audio.IsPlaying());
}

TEST_F(Audio, ReleaseStopsTheSoundAndMayRunAnyTime) {
  AudioOutput neverStarted;
  neverStarted.Release();  // shut-down without any sound
  audio.Restart();
  audio.PlayFromCache(Wav(3), "Cache.wav");
  ASSERT_TRUE(audio.IsPlaying());
  audio.Release();
  EXPECT_FALSE(audio.IsPlaying());
  EXPECT_TRUE(audio.driver().isEmpty());
  audio.Release();
}

}  // namespace
}  // namespace zrkview
