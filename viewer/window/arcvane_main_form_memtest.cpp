// The Menu tab's test commands: WSQ coding entirely in memory ("WSQ -> Stream", "Stream -> WSQ"), and
// repeated loads or saves of one file so that memory growth can be watched from outside.
#include "arcvane_main_form.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <climits>

#include "arcvane/imaging.h"
#include "format_lists.h"
#include "image_scroll_box.h"
#include "memory_stream_demo.h"
#include "save_rules.h"

using namespace arcvane::viewer;

namespace {

const QString kDemoCaption = QStringLiteral("Tessaro image library");
const QString kLibraryErrorCaption = QStringLiteral("WSQ library error");

} // namespace

void ArcvaneMainForm::SetupMemoryStreamDemo()
{
    connect(WSQtoStreamButton, &QPushButton::clicked, this, &ArcvaneMainForm::WSQtoStreamButtonClick);
    connect(StreamToWSQButton, &QPushButton::clicked, this, &ArcvaneMainForm::StreamToWSQButtonClick);
    connect(TestMemoryLeakOpenButton, &QPushButton::clicked, this, &ArcvaneMainForm::TestMemoryLeakOpenButtonClick);
    connect(TestMemoryLeakSaveButton, &QPushButton::clicked, this, &ArcvaneMainForm::TestMemoryLeakSaveButtonClick);
}

void ArcvaneMainForm::ShowDemoMessage(const QString &caption, QMessageBox::Icon icon, const QString &text)
{
    MessageRequest request;
    request.icon = icon;
    request.caption = caption;
    request.text = text;
    Dialogs().Message(this, request);
}

void ArcvaneMainForm::WSQtoStreamButtonClick()
{
    KeyPreviewOff previewOff(this);
    FileDialogRequest request;
    request.caption = QStringLiteral("Open WSQ file");
    request.fileName = OpenDialogFileName;
    request.nameFilters = QtNameFilters(QStringLiteral("FBI Wavelet Scalar Quantization (*.wsq)|*.wsq"));
    request.selectedFilter = QtNameFilterAt(request.nameFilters, 0);
    const FileDialogAnswer answer = Dialogs().OpenFile(this, request);
    if (answer.fileName.isEmpty())
        return;
    OpenDialogFileName = answer.fileName;

    MemoryStreamState &demo = MemoryStream;
    QFile file(answer.fileName);
    demo.fileBytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const int length = demo.fileBytes.size() <= INT_MAX ? int(demo.fileBytes.size()) : 0;

    // An image that does not decode leaves a 0 x 0 image, which is not shown.
    unsigned char *pixels = nullptr;
    int width = 0, height = 0, ppi = -1;
    demo.decoded.reset();
    wsq_decode_from_memory(reinterpret_cast<const unsigned char *>(demo.fileBytes.constData()), length, &pixels,
                           &width, &height, &ppi, &demo.comment);
    demo.decoded.reset(pixels);
    demo.ppi = pixels && ppi > 0 ? std::optional<int>(ppi) : std::nullopt;
    demo.width = pixels ? width : 0;
    demo.height = pixels ? height : 0;

    // Only the picture on screen changes; the current image, its name and information stay.
    const QImage picture = GrayPicture(demo.decoded.get(), demo.width, demo.height);
    if (!picture.isNull()) {
        SaveButton->setEnabled(true);
        OutputImage->Redraw(picture, demo.width, demo.height);
        ProcessedImageScrollBox->ResetPicture(demo.width, demo.height);
        update();
    } else {
        ShowDemoMessage(kLibraryErrorCaption, QMessageBox::Critical, QStringLiteral("Unable to load file"));
    }
    ShowDemoMessage(kDemoCaption, QMessageBox::NoIcon,
                    QStringLiteral("WSQ file was loaded into memory stream and decompressed into another memory "
                                   "stream.\r\nNow please press button \"stream -> WSQ\" to compress memory stream "
                                   "and save it to file.\r\nWSQ compressed byte array was converted to HBITMAP for "
                                   "showing on screen."));
    StreamToWSQButton->setEnabled(true);
}

void ArcvaneMainForm::StreamToWSQButtonClick()
{
    KeyPreviewOff previewOff(this);
    FileDialogRequest request;
    request.caption = QStringLiteral("Save WSQ file");
    request.nameFilters = QtNameFilters(QStringLiteral("WSQ Files (*.wsq)|*.wsq"));
    request.selectedFilter = QtNameFilterAt(request.nameFilters, 0);
    request.defaultSuffix = QStringLiteral("wsq");
    const FileDialogAnswer answer = Dialogs().SaveFile(this, request);
    if (answer.fileName.isEmpty())
        return;

    // The image of the last "WSQ -> Stream", whatever was loaded since, with fixed coding parameters.
    MemoryStreamState &demo = MemoryStream;
    demo.turned = TurnHalfCircle(demo.decoded.get(), demo.width, demo.height);
    unsigned char *encoded = nullptr;
    int length = 0;
    demo.encoded.reset();
    demo.encodedLength = 0;
    wsq_encode_to_memory(demo.turned.data(), demo.width, demo.height, 0.75, 500, "Veltrano", &encoded, &length);
    demo.encoded.reset(encoded);
    demo.encodedLength = encoded ? length : 0;

    // An image that did not encode, or a file that cannot be written, is reported instead of claimed saved.
    QFile file(answer.fileName);
    const bool saved = demo.encodedLength > 0 && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       file.write(reinterpret_cast<const char *>(demo.encoded.get()), demo.encodedLength) ==
                           demo.encodedLength &&
                       file.flush();
    if (!saved) {
        ShowDemoMessage(kLibraryErrorCaption, QMessageBox::Critical, QStringLiteral("Unable to save file"));
        return;
    }
    ShowDemoMessage(kDemoCaption, QMessageBox::NoIcon,
                    QStringLiteral("Memory stream was compressed into another memory stream and saved to WSQ "
                                   "file.\r\nNow please press button \"Open\", select the saved file, open it and "
                                   "have a look at the\r\nresults of memory stream processing. The processed image "
                                   "is mirrored/flipped\r\n(UP<->DOWN and LEFT<->RIGHT)."));
}

void ArcvaneMainForm::TestMemoryLeakOpenButtonClick()
{
    KeyPreviewOff previewOff(this);
    TestMemoryLeakOpenButton->setEnabled(false);
    TestMemoryLeakSaveButton->setEnabled(false);
    const qint64 runs = LeakTestRuns(TestMemoryLeakEdit->text());

    const QString fileName = ChooseImageToOpen();
    if (!fileName.isEmpty()) {
        for (qint64 i = 0; i < runs; ++i)
            OpenFile(fileName);
    }
    TestMemoryLeakOpenButton->setEnabled(true);
    TestMemoryLeakSaveButton->setEnabled(true);
    ShowMessage(QStringLiteral("Memory leak test (opening) finished."));
}

void ArcvaneMainForm::TestMemoryLeakSaveButtonClick()
{
    KeyPreviewOff previewOff(this);
    TestMemoryLeakOpenButton->setEnabled(false);
    TestMemoryLeakSaveButton->setEnabled(false);
    const qint64 runs = LeakTestRuns(TestMemoryLeakEdit->text());

    // The save formats without the two Type-8 entries; the properties dialog is not shown between saves.
    FileDialogRequest request;
    request.caption = QStringLiteral("Save image");
    request.nameFilters = QtNameFilters(SaveDialogFilter(SaveFormatType8Uncompressed - 1));
    request.selectedFilter = QtNameFilterAt(request.nameFilters, 0);
    request.defaultSuffix = QStringLiteral("wsq");
    const FileDialogAnswer answer = Dialogs().SaveFile(this, request);
    if (!answer.fileName.isEmpty()) {
        const int saveFormat = QtNameFilterIndex(request.nameFilters, answer.selectedFilter) + 1;
        for (qint64 i = 0; i < runs; ++i)
            SaveFile(answer.fileName, saveFormat);
    }
    TestMemoryLeakOpenButton->setEnabled(true);
    TestMemoryLeakSaveButton->setEnabled(true);
    ShowMessage(QStringLiteral("Memory leak test (saving) finished."));
}
