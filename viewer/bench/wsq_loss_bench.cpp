// The WSQ properties dialog's loss figures: the time from a new bit rate in the field to the new size,
// ratio and PSNR on screen (worked out on the dialog's thread of its own), against the bare encode and
// decode round trip they are made of, for a 500 ppi print and a 900 x 2500 palm.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>

#include <algorithm>
#include <vector>

#include "arcvane/engine.hpp"
#include "fingerprint_generator.h"
#include "wsq_loss_preview.h"
#include "wsq_properties_dialog.h"

namespace {

// Arg 0: NIST's fp-1 print (a generated 800 x 750 print where the conformance files are not beside the
// repository); arg 1: a generated 900 x 2500 palm.
QImage Picture(int which)
{
    arcvane::Image image;
    if (which != 0 || !arcvane::engine::read_image(ARCVANE_CONFORMANCE_DIR "/wsq/fp-1.wsq", image).ok()) {
        image.width = which == 0 ? 800 : 900;
        image.height = which == 0 ? 750 : 2500;
        image.channels = 1;
        image.pixels = arcvane::tools::generate_fingerprint(image.width, image.height, 3);
    }
    QImage picture(image.width, image.height, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.pixels.data() + size_t(y) * image.row_bytes(), image.row_bytes(), picture.scanLine(y));
    return picture;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_WsqLossDialogUpdate(benchmark::State &state)
{
    const QImage picture = Picture(int(state.range(0)));
    WSQpropertiesForm form;
    form.SetPicture(picture, QPointF(picture.width() / 2.0, picture.height() / 2.0), 1.0, QSize(560, 360));
    form.LoadFromLibrary();
    while (form.LossPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::vector<double> times;
    bool toggle = false;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        form.BitrateEdit->setText((toggle = !toggle) ? QStringLiteral("0.8") : QStringLiteral("0.75"));
        while (form.LossPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = Median(times);
    state.counters["pixels"] = double(picture.width()) * picture.height();
}
BENCHMARK(BM_WsqLossDialogUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

void BM_WsqLossRoundTrip(benchmark::State &state)
{
    const arcvane::Image source = arcvane::viewer::WsqSourcePicture(Picture(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(arcvane::viewer::MeasureWsqLoss(source, 0.75));
}
BENCHMARK(BM_WsqLossRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
