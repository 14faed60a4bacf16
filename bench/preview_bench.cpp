// Time from choosing a 2048 × 2048 DXT5 entry to the first painted frame of the preview: read
// and unpack the body from a pack, decode the texture, scale it into the 350 × 350 area, paint.
// Prints each stage and the whole, as medians of several runs. A figure, not a test.
// Usage: preview_bench [runs]
#include <squish.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "BenchApplication.h"
#include "core/pack/Pack.h"
#include "core/pack/PackBuilder.h"
#include "preview/ImagePreview.h"
#include "preview/PreviewCanvas.h"
#include "preview/PreviewDecode.h"

namespace {

constexpr int SIDE = 2048;

// A texture with smooth areas and fine detail, as game art has, in a DDS file.
zrk::Bytes MakeDxt5Texture() {
  zrk::Bytes rgba(size_t(SIDE) * SIDE * 4);
  for (int y = 0; y < SIDE; ++y) {
    for (int x = 0; x < SIDE; ++x) {
      uint8_t* p = &rgba[(size_t(y) * SIDE + x) * 4];
      p[0] = uint8_t(x / 8);
      p[1] = uint8_t(y / 8);
      p[2] = uint8_t((x ^ y) & 0xFF);
      p[3] = uint8_t(255 - (x + y) / 16);
    }
  }
  zrk::Bytes file(128, 0);
  std::memcpy(file.data(), "DDS ", 4);
  zrk::WriteLE32(&file[4], 124);
  zrk::WriteLE32(&file[8], 0x81007);
  zrk::WriteLE32(&file[12], SIDE);
  zrk::WriteLE32(&file[16], SIDE);
  zrk::WriteLE32(&file[76], 32);
  zrk::WriteLE32(&file[80], 0x4);
  std::memcpy(&file[84], "DXT5", 4);
  zrk::WriteLE32(&file[108], 0x1000);
  zrk::Bytes blocks(size_t(squish::GetStorageRequirements(SIDE, SIDE, squish::kDxt5)));
  squish::CompressImage(rgba.data(), SIDE, SIDE, blocks.data(),
                        squish::kDxt5 | squish::kColourRangeFit);
  file.insert(file.end(), blocks.begin(), blocks.end());
  return file;
}

// CPU time of this thread in milliseconds: on a machine shared with other work it shows what
// the wall clock would be without the waiting.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Counts paint events of the canvas, so the end of the first frame is known.
struct PaintWatch : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  zrkbench::BenchApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;

  const auto dir = std::filesystem::temp_directory_path() / "zrk-preview-bench";
  std::filesystem::create_directories(dir);
  const auto packPath = dir / "Data.zrk";
  const zrk::Bytes dds = MakeDxt5Texture();
  if (!zrk::WritePack(packPath, {{"..\\data\\readme.txt", zrk::Bytes(100, 'x')},
                                 {"..\\data\\ui\\big_dxt5.dds", dds}})
           .ok()) {
    std::fprintf(stderr, "cannot write %s\n", packPath.c_str());
    return 1;
  }
  auto pack = zrk::Pack::Open(packPath.string(), zrk::OpenMode::ReadOnly);
  if (!pack.ok()) {
    std::fprintf(stderr, "%s\n", pack.error().c_str());
    return 1;
  }

  // The picture box, its frame and the timer, as the main window has them.
  QWidget window;
  window.resize(720, 420);
  auto* overlay = new QLabel(&window);
  overlay->setGeometry(180, 28, 358, 358);
  auto* box = new QWidget(&window);
  box->setGeometry(184, 32, 350, 350);
  auto* timer = new QTimer(&window);
  zrkview::ImagePreview preview(box, overlay, timer);
  window.show();
  PaintWatch watch;
  preview.canvas()->installEventFilter(&watch);

  std::vector<double> read, decode, scale, paint, whole, wholeCpu;
  for (int run = 0; run < runs; ++run) {
    // Stage by stage.
    QElapsedTimer t;
    t.start();
    const zrk::Bytes content = *(*pack)->ReadContent(2);
    const double t1 = t.nsecsElapsed() / 1e6;
    const QImage image = zrkview::DecodePreviewImage(content, "dds");
    const double t2 = t.nsecsElapsed() / 1e6;
    preview.canvas()->SetImage(image);
    const double t3 = t.nsecsElapsed() / 1e6;
    preview.canvas()->repaint();
    const double t4 = t.nsecsElapsed() / 1e6;
    read.push_back(t1);
    decode.push_back(t2 - t1);
    scale.push_back(t3 - t2);
    paint.push_back(t4 - t3);

    // The whole path, from a hidden preview, until the canvas has painted once.
    preview.HidePreview();
    app.processEvents();
    const int before = watch.paints;
    const double cpu0 = ThreadCpuMs();
    t.restart();
    preview.ShowImage(*(*pack)->ReadContent(2), "dds");
    preview.canvas()->repaint();
    while (watch.paints == before) app.processEvents();
    whole.push_back(t.nsecsElapsed() / 1e6);
    wholeCpu.push_back(ThreadCpuMs() - cpu0);
    if (image.size() != QSize(SIDE, SIDE)) {
      std::fprintf(stderr, "the texture did not decode\n");
      return 1;
    }
  }
  std::printf("2048 x 2048 DXT5 (%zu bytes stored as %d), medians of %d runs:\n", dds.size(),
              (*pack)->Entries().At(2).storedSize, runs);
  std::printf("  read + unpack   %6.1f ms\n", Median(read));
  std::printf("  decode          %6.1f ms\n", Median(decode));
  std::printf("  scale to 350    %6.1f ms\n", Median(scale));
  std::printf("  paint           %6.1f ms\n", Median(paint));
  std::printf("  first frame     %6.1f ms  (target: under 50 ms), %.1f ms of CPU time\n",
              Median(whole), Median(wholeCpu));
  std::printf("  fastest run     %6.1f ms  (nearest to an idle machine)\n",
              *std::min_element(whole.begin(), whole.end()));
  std::filesystem::remove_all(dir);
  return 0;
}
