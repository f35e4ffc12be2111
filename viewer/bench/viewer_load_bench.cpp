// Loading speed of the window: the time its information line reports for a WSQ file, against the bare
// library decode of the same file, and the time from a key press to the next image of a folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include "arcvane/imaging.h"
#include "arcvane_main_form.h"

namespace {

const QString kSample = QStringLiteral(ARCVANE_CONFORMANCE_DIR "/wsq/fp-1.wsq");

class SilentDialogs final : public arcvane::viewer::ArcvaneDialogs {
public:
    arcvane::viewer::FileDialogAnswer OpenFile(QWidget *, const arcvane::viewer::FileDialogRequest &) override
    {
        return {};
    }
    arcvane::viewer::FileDialogAnswer SaveFile(QWidget *, const arcvane::viewer::FileDialogRequest &) override
    {
        return {};
    }
    QString ChooseDirectory(QWidget *, const QString &, const QString &) override { return {}; }
    QMessageBox::StandardButton Message(QWidget *, const arcvane::viewer::MessageRequest &request) override
    {
        qWarning("message: %s", qPrintable(request.text));
        return QMessageBox::Ok;
    }
};

struct Window {
    QTemporaryDir settings;
    std::unique_ptr<ArcvaneMainForm> form;
    Window()
    {
        ArcvaneStartup startup;
        startup.settingsDirectory = settings.path();
        startup.dialogs = std::make_shared<SilentDialogs>();
        form = std::make_unique<ArcvaneMainForm>(startup);
        form->show();
        QCoreApplication::processEvents();
    }
};

double InformationLineMilliseconds(const QString &line)
{
    static const QRegularExpression time(QStringLiteral("loading time = ([0-9.]+) ms$"));
    const QRegularExpressionMatch match = time.match(line);
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void BM_WsqBareDecode(benchmark::State &state)
{
    if (!QFile::exists(kSample)) {
        state.SkipWithError("the conformance folder is not beside the repository");
        return;
    }
    const QByteArray name = kSample.toUtf8();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        int width = 0, height = 0;
        unsigned char *pixels = nullptr;
        if (read_image_file(name.constData(), &width, &height, &pixels) != 1) {
            state.SkipWithError("the library cannot read the sample");
            return;
        }
        benchmark::DoNotOptimize(pixels);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = Median(times);
}
BENCHMARK(BM_WsqBareDecode)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_WindowLoadInformationLine(benchmark::State &state)
{
    if (!QFile::exists(kSample)) {
        state.SkipWithError("the conformance folder is not beside the repository");
        return;
    }
    Window window;
    std::vector<double> shown;
    for (auto _ : state) {
        window.form->OpenFile(kSample);
        state.PauseTiming();
        shown.push_back(InformationLineMilliseconds(window.form->StatusText()));
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["info_line_median_ms"] = Median(shown);
}
BENCHMARK(BM_WindowLoadInformationLine)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// A large transaction (the largest of the conformance folder's): the time until its table and first image
// show (what is timed), and beside it the time until every thumbnail is decoded as well, which is what the
// table waited for while thumbnails were decoded first.
void BM_TransactionTimeToTable(benchmark::State &state)
{
    QFileInfoList files = QDir(QStringLiteral(ARCVANE_CONFORMANCE_DIR "/an2")).entryInfoList({QStringLiteral("*.an2")}, QDir::Files, QDir::Size);
    if (files.isEmpty()) {
        state.SkipWithError("the conformance folder is not beside the repository");
        return;
    }
    const QString largest = files.constFirst().absoluteFilePath();
    Window window;
    std::vector<double> withThumbnails;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window.form->OpenFile(largest);
        state.PauseTiming();
        while (window.form->TransactionThumbnailsPending() > 0)
            QCoreApplication::processEvents();
        withThumbnails.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    state.counters["with_all_thumbnails_median_ms"] = Median(withThumbnails);
    state.SetLabel(files.constFirst().fileName().toStdString());
}
BENCHMARK(BM_TransactionTimeToTable)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A key press on the Image tab until the next image of the folder is painted: with the next files
// decoded ahead (the prefetch thread given time to finish between presses), and with prefetching off.
void BM_NextImageKeyPress(benchmark::State &state)
{
    if (!QFile::exists(kSample)) {
        state.SkipWithError("the conformance folder is not beside the repository");
        return;
    }
    const bool prefetched = state.range(0) != 0;
    QTemporaryDir folder;
    for (int i = 1; i <= 5; ++i)
        QFile::copy(kSample, folder.filePath(QStringLiteral("print%1.wsq").arg(i)));
    Window window;
    window.form->SetPrefetchBudget(prefetched ? qint64(256) << 20 : 0);
    window.form->OpenFile(folder.filePath(QStringLiteral("print1.wsq")));
    window.form->Navigation.SetFolder(folder.path(), folder.filePath(QStringLiteral("print1.wsq")));
    QCoreApplication::processEvents();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window.form->FormKeyDown(Qt::Key_Right);
        window.form->repaint();
        QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        window.form->WaitForPrefetch();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = Median(times);
}
BENCHMARK(BM_NextImageKeyPress)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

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
