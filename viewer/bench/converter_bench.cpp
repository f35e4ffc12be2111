// Speed of the batch converter against the bare conversions it is made of: WSQ -> PNG and PNG -> WSQ
// over a folder of 200 fingerprints made from the conformance WSQ files. items_per_second is files
// per second. The window must add little to the codec work of each file.
#include "arcvane_main_form.h"

#include "save_rules.h"

#include <arcvane/imaging.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

// Times both directions twice, once with direct library and Qt calls and once through the window's
// converter, so the difference is what the window adds. All benchmarks work in one temporary
// folder tree, built on first use and filled with copies of the conformance files. The bare PNG to
// WSQ run reads what the bare WSQ to PNG run wrote, so their order matters; the converter's PNG to
// WSQ run makes its own input.
constexpr int FolderSize = 200;

// Dialogs of the measurement: nothing is ever chosen and messages are counted.
class SilentDialogs final : public arcvane::viewer::ArcvaneDialogs {
public:
    int messages = 0;
    arcvane::viewer::FileDialogAnswer OpenFile(QWidget *, const arcvane::viewer::FileDialogRequest &) override
    {
        return {};
    }
    arcvane::viewer::FileDialogAnswer SaveFile(QWidget *, const arcvane::viewer::FileDialogRequest &) override
    {
        return {};
    }
    QString ChooseDirectory(QWidget *, const QString &, const QString &) override { return {}; }
    // Answers at once, so no message box can stall a run. The count is added to the "failed"
    // counter, which makes a message visible in the results.
    QMessageBox::StandardButton Message(QWidget *, const arcvane::viewer::MessageRequest &) override
    {
        ++messages;
        return QMessageBox::Ok;
    }
};

// The temporary directory is a member, so the whole tree is deleted together with this object.
struct Folders {
    QTemporaryDir root;
    QString wsq, png, pngBare, wsqBack, wsqBackBare;
    QStringList wsqFiles;

    Folders()
    {
        const QDir dir(root.path());
        const std::pair<QString *, const char *> names[] = {
            {&wsq, "wsq"}, {&png, "png"}, {&pngBare, "png-bare"}, {&wsqBack, "wsq-back"}, {&wsqBackBare, "wsq-back-bare"}};
        // Each pair points to a member, so one loop both stores the path and creates the folder.
        for (const auto &[folder, name] : names) {
            *folder = dir.filePath(QString::fromLatin1(name));
            dir.mkpath(*folder);
        }
        const QDir conformance(QStringLiteral(ARCVANE_CONFORMANCE_DIR "/wsq"));
        const QStringList sources = conformance.entryList({QStringLiteral("*.wsq")}, QDir::Files, QDir::Name);
        // The sources are reused in turn: with 3 of them, print003.wsq is again a copy of the
        // first. With none, the loop ends before the modulo could divide by zero, and the file
        // list stays empty.
        for (int i = 0; i < FolderSize && !sources.isEmpty(); ++i) {
            const QString name = QStringLiteral("print%1.wsq").arg(i, 3, 10, QLatin1Char('0'));
            QFile::copy(conformance.filePath(sources[i % sources.size()]), QDir(wsq).filePath(name));
            wsqFiles << QDir(wsq).filePath(name);
        }
    }
};

// Built by the first benchmark that asks, then shared, so the copying is done once and later
// benchmarks find the files of earlier ones.
Folders &Shared()
{
    static Folders folders;
    return folders;
}

// The library delivers three whole planes, red, green, blue, while QImage wants the three bytes of
// a pixel together. In a 4 x 2 picture a plane has 8 bytes, so pixel x = 1, y = 1 comes from
// offsets 5, 13 and 21 and goes to bytes 3 to 5 of its row. A failed read gives a null image.
QImage ReadWsq(const QString &name)
{
    int width = 0, height = 0;
    unsigned char *planes = nullptr;
    if (read_image_file(name.toUtf8().constData(), &width, &height, &planes) != 1)
        return {};
    QImage image(width, height, QImage::Format_RGB888);
    const size_t plane = size_t(width) * size_t(height);
    for (int y = 0; y < height; ++y) {
        // QImage pads its rows to four bytes, so each row start must be asked for and not computed
        // from the width.
        uchar *row = image.scanLine(y);
        const unsigned char *red = planes + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = red[x];
            row[3 * x + 1] = red[plane + x];
            row[3 * x + 2] = red[2 * plane + x];
        }
    }
    return image;
}

void BareWsqToPng(benchmark::State &state)
{
    Folders &folders = Shared();
    for (auto _ : state)
        for (const QString &file : folders.wsqFiles) {
            const QImage image = ReadWsq(file);
            QImageWriter(QDir(folders.pngBare).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".png")),
                         "png")
                .write(image);
        }
    // One iteration converts the whole folder, so 3 iterations over 200 files count as 600 items.
    state.SetItemsProcessed(state.iterations() * folders.wsqFiles.size());
}

void BarePngToWsq(benchmark::State &state)
{
    Folders &folders = Shared();
    // Lists the output of BareWsqToPng; if that has not run, the list is empty and no file is
    // converted.
    const QStringList files = QDir(folders.pngBare).entryList({QStringLiteral("*.png")}, QDir::Files);
    for (auto _ : state)
        for (const QString &file : files) {
            const QImage image = QImageReader(QDir(folders.pngBare).filePath(file)).read();
            const std::vector<unsigned char> planes = arcvane::viewer::PlanarRgb(image);
            const QString name = QDir(folders.wsqBackBare).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".wsq"));
            write_image_file(name.toUtf8().constData(), IMG_FORMAT_WSQ, image.width(), image.height(), planes.data());
        }
    state.SetItemsProcessed(state.iterations() * files.size());
}

// One run of the Converter tab from `input` to `output`, the input row and output row given.
void RunConverter(ArcvaneMainForm &window, const QString &input, const QString &output, int inputRow, int outputRow)
{
    window.InputDirectoryNameEdit->setText(input);
    window.OutputDirectoryNameEdit->setText(output);
    // Exactly the given row ends up checked, which also clears what an earlier run had set.
    for (int row = 0; row < window.InputFileFormatsCheckListBox->count(); ++row)
        window.InputFileFormatsCheckListBox->item(row)->setCheckState(row == inputRow ? Qt::Checked : Qt::Unchecked);
    window.OutputFileTypeComboBox->setCurrentIndex(outputRow);
    // The timer must be set before the start: the dialog is modal and holds up the call below, and
    // its own event loop is what fires the timer and closes it.
    if (outputRow == 0) // the WSQ properties dialog opens once at the start of the run
        QTimer::singleShot(0, [] {
            if (QWidget *dialog = QApplication::activeModalWidget())
                dialog->close();
        });
    window.StartBatchConversionButtonClick();
}

// The settings go to the given directory, and the caller keeps its own pointer to the dialogs so
// that it can read the message count later.
std::unique_ptr<ArcvaneMainForm> MakeWindow(const QString &settings, std::shared_ptr<SilentDialogs> dialogs)
{
    ArcvaneStartup startup;
    startup.settingsDirectory = settings;
    startup.dialogs = std::move(dialogs);
    return std::make_unique<ArcvaneMainForm>(startup);
}

void ConverterWsqToPng(benchmark::State &state)
{
    Folders &folders = Shared();
    auto dialogs = std::make_shared<SilentDialogs>();
    auto window = MakeWindow(folders.root.filePath(QStringLiteral("settings")), dialogs);
    for (auto _ : state)
        RunConverter(*window, folders.wsq, folders.png, 1, 3);
    // ConvertedCount is taken as the count of one run and multiplied by the iterations.
    state.SetItemsProcessed(state.iterations() * window->ConvertedCount);
    state.counters["failed"] = window->FailedCount + dialogs->messages;
}

void ConverterPngToWsq(benchmark::State &state)
{
    Folders &folders = Shared();
    auto dialogs = std::make_shared<SilentDialogs>();
    auto window = MakeWindow(folders.root.filePath(QStringLiteral("settings")), dialogs);
    // An untimed run that fills the PNG folder, so this benchmark does not depend on
    // ConverterWsqToPng having run.
    RunConverter(*window, folders.wsq, folders.png, 1, 3);
    for (auto _ : state)
        RunConverter(*window, folders.png, folders.wsqBack, 5, 0);
    state.SetItemsProcessed(state.iterations() * window->ConvertedCount);
    state.counters["failed"] = window->FailedCount + dialogs->messages;
}

} // namespace

// Benchmarks run in the order of registration; BareWsqToPng has to stay ahead of BarePngToWsq,
// which needs its files.
BENCHMARK(BareWsqToPng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ConverterWsqToPng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BarePngToWsq)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ConverterPngToWsq)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is built, so this must be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
