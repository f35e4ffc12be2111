// Loading: the Open command, OpenFile with its split between Qt's image readers and the image library,
// the Type-8 side file, the information line, and files dropped onto the window.
#include "arcvane_main_form.h"

#include <arcvane/engine.hpp>

#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>

#include <cstring>

#include "arcvane/imaging.h"
#include "arcvane/wsq_header.hpp"
#include "directory_list.h"
#include "file_rules.h"
#include "format_lists.h"
#include "image_scroll_box.h"
#include "transaction_rules.h"
#include "type8_rules.h"
#include "window_settings.h"

using namespace arcvane::viewer;

namespace {

const QString kLibraryReadFailed = QStringLiteral("Error: failed to open image.\r\nMaybe image file extension in incorect.");

// The library's planar buffer (red, green and blue planes, rows top first) as a 24-bit image; a null
// image when it cannot be allocated.
QImage ImageFromPlanes(const unsigned char *planes, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return image;
    const size_t plane = size_t(width) * size_t(height);
    const unsigned char *red = planes, *green = planes + plane, *blue = planes + 2 * plane;
    for (int y = 0; y < height; ++y) {
        unsigned char *row = image.scanLine(y);
        const size_t at = size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = red[at + x];
            row[3 * x + 1] = green[at + x];
            row[3 * x + 2] = blue[at + x];
        }
    }
    return image;
}

// Why the library could not read a file, as far as it can be told: the file itself, the library's last
// error, or for WSQ the codec's own reason (which the library writes only to the terminal).
QString LibraryFailureReason(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return QStringLiteral("No such file");
    QFile file(fileName);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return file.errorString();
    if (get_last_error() != IMG_NO_ERROR) {
        const char *reason = nullptr;
        get_last_error_message(&reason);
        if (reason && *reason)
            return QString::fromUtf8(reason);
    }
    if (ExtensionIs(FileExtension(fileName), QLatin1StringView(".wsq"))) {
        const QByteArray bytes = file.readAll();
        return QString::fromStdString(arcvane::wsq::decode_failure_reason(
            reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
    }
    return {};
}

} // namespace

void ArcvaneMainForm::OpenButtonClick()
{
    KeyPreviewOff previewOff(this);
    const QString fileName = ChooseImageToOpen();
    if (!fileName.isEmpty())
        OpenChosenFile(fileName);
}

QString ArcvaneMainForm::ChooseImageToOpen()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Open image");
    request.fileName = OpenDialogFileName;
    request.nameFilters = QtNameFilters(OpenDialogFilter()) +
                          QStringLiteral(";;ANSI/NIST-ITL transactions (*.an2 *.eft *.nist *.int)");
    request.selectedFilter = OpenDialogSelectedFilter.isEmpty() ? QtNameFilterAt(request.nameFilters, 0)
                                                                : OpenDialogSelectedFilter;
    const FileDialogAnswer answer = Dialogs().OpenFile(this, request);
    if (!answer.fileName.isEmpty()) {
        OpenDialogFileName = answer.fileName;
        OpenDialogSelectedFilter = answer.selectedFilter;
    }
    return answer.fileName;
}

void ArcvaneMainForm::OpenChosenFile(const QString &fileName)
{
    BatchMode = false;
    const QFileInfo info(fileName);
    CurrentDirectory = info.absolutePath();
    if (!CurrentDirectory.endsWith(u'/'))
        CurrentDirectory += u'/';
    if (!SameFileName(CurrentDirectory, ListedDirectory))
        DirectoryListValid = false;
    ListedDirectory = CurrentDirectory;
    CurrentFileName = info.absoluteFilePath();
    const int shownBefore = filesShown_;
    OpenFile(CurrentFileName);
    if (filesShown_ != shownBefore)
        RecentFiles = WithRecentFile(RecentFiles, CurrentFileName);
}

bool ArcvaneMainForm::ReadWithToolkit(const QString &fileName, QImage &image)
{
    // Qt picks the reader by the extension and falls back to the content (".pnm" has no reader of its
    // own name).
    QImageReader reader(fileName);
    image = reader.read();
    if (image.isNull()) {
        MessageDlgEx(fileName + QStringLiteral("\r\n") + reader.errorString(), MsgDlgType::Error, QMessageBox::Ok);
        return false;
    }
    return true;
}

bool ArcvaneMainForm::ReadType8SideFile(const QString &binFileName)
{
    Type8Compression = 0;
    Type8Width = 0;
    Type8Height = 0;
    Type8SideFileName = type8::side_file_name(binFileName);
    QFile side(Type8SideFileName);
    if (!side.exists()) {
        MessageDlgEx(QStringLiteral("Warning: image compression type and width and height file\r\n") +
                         Type8SideFileName +
                         QStringLiteral("\r\nnot found.\r\nPlease use \"NIST Type-8 signature image converter\" "
                                        "to manually set image width and height."),
                     MsgDlgType::Information, QMessageBox::Ok, this);
        return false;
    }
    if (!side.open(QIODevice::ReadOnly)) {
        MessageDlgEx(Type8SideFileName + QStringLiteral("\r\n") + side.errorString(), MsgDlgType::Error,
                     QMessageBox::Ok);
        return false;
    }
    const type8::SideFile values = type8::parse_side_file(side.read(4096), Type8SideFileName);
    if (!values.error.isEmpty()) {
        MessageDlgEx(values.error, MsgDlgType::Error, QMessageBox::Ok);
        return false;
    }
    Type8Compression = values.kind;
    Type8Width = values.width;
    Type8Height = values.height;
    set_type8_params(Type8Width, Type8Height, Type8Compression);
    return true;
}

bool ArcvaneMainForm::ReadWithLibrary(const QString &fileName, QImage &image)
{
    int width = 0, height = 0;
    unsigned char *pixels = nullptr;
    set_last_error(IMG_NO_ERROR);
    const int status = read_image_file(fileName.toUtf8().constData(), &width, &height, &pixels);
    if (status != 1 || width < 0 || height < 0 || (width > 0 && height > 0 && !pixels)) {
        const QString reason = LibraryFailureReason(fileName);
        ShowMessage(reason.isEmpty() ? kLibraryReadFailed : kLibraryReadFailed + QStringLiteral("\r\n") + reason);
        return false;
    }
    if (width == 0 || height == 0) {
        image = QImage();
        return true;
    }
    image = ImageFromPlanes(pixels, width, height);
    if (image.isNull()) {
        MessageRequest request;
        request.icon = QMessageBox::Critical;
        request.caption = QStringLiteral("WSQ library error");
        request.text = QStringLiteral("Unable to load file");
        Dialogs().Message(this, request);
        return false;
    }
    return true;
}

void ArcvaneMainForm::OpenFile(const QString &fileName)
{
    ImageWidth = 0;
    ImageHeight = 0;
    AspectRatio = 1.0;
    if (!BatchMode) {
        SetStatusText(QStringLiteral("Opening file ") + fileName);
        QCoreApplication::processEvents();
    }
    // The time shown is the load's own: it starts after the window has redrawn its status bar.
    LoadTimer.start();

    const QString extension = FileExtension(fileName);
    if (IsTransactionExtension(extension) && !BatchMode) {
        OpenTransaction(fileName);
        return;
    }
    TransactionRecordShown = -1;
    QImage loaded;
    if (IsToolkitExtension(extension)) {
        if (!ReadWithToolkit(fileName, loaded))
            return;
        if (BatchMode)
            ConversionImage = loaded;
    } else {
        if (ExtensionIs(extension, QLatin1StringView(".bin")) && !ReadType8SideFile(fileName))
            return;
        if (!ReadWithLibrary(fileName, loaded))
            return;
    }
    WorkingBitmap = loaded;
    if (BatchMode)
        return;

    SaveButton->setEnabled(true);
    ArcvanePageControl->setCurrentWidget(TabSheetImage);
    // The picture control holds the new graphic; original size draws it at 100 % and centres it.
    ShowWorkingBitmap();
    OriginalSizeSpeedButtonClick();
    ApplyOpeningZoom();
    NISTType8WidthEdit->setText(QString::number(ImageWidth));
    NISTType8HeightEdit->setText(QString::number(ImageHeight));
    const QString information = InformationLine(extension);
    const double milliseconds = double(LoadTimer.nsecsElapsed()) / 1e6;
    SetStatusText(information + QStringLiteral(", loading time = ") + LoadingTimeText(milliseconds) +
                  QStringLiteral(" ms"));
    setWindowTitle(QFileInfo(fileName).fileName() + QStringLiteral(" - Veltrano Arcvane"));
    // Saves label the picture with its own resolution, not the toolkit's screen default.
    WorkingPpi = arcvane::engine::stated_ppi_of_file(fileName.toStdString());
    FileShown(fileName);
}

void ArcvaneMainForm::ShowWorkingBitmap()
{
    ImageWidth = WorkingBitmap.width();
    ImageHeight = WorkingBitmap.height();
    AspectRatio = ImageHeight != 0 ? double(ImageWidth) / ImageHeight : 1.0;
    WorkingPpi = 0; // pasted and Type-8 pictures state none; a loaded file's is set after this
    DisplayWidth = ImageWidth;
    DisplayHeight = ImageHeight;
    OutputImage->Redraw(WorkingBitmap, ImageWidth, ImageHeight);
    DepthText = DepthTextFor(WorkingBitmap.format());
}

QString ArcvaneMainForm::InformationLine(const QString &extension) const
{
    QString line = QStringLiteral("Image info: width = %1, height = %2").arg(ImageWidth).arg(ImageHeight);
    if (ExtensionIs(extension, QLatin1StringView(".wsq"))) {
        const char *comment = get_wsq_comment();
        line += QStringLiteral(", depth = 8 bits, ppi = %1, comments = ").arg(get_wsq_ppi()) +
                (comment ? QString::fromUtf8(comment) : QString()) +
                QStringLiteral(", implementation number = %1").arg(get_wsq_implementation_number());
    } else if (ExtensionIs(extension, QLatin1StringView(".bin"))) {
        const QString kind = Type8Compression >= 0 && Type8Compression < NISTType8ComboBox->count()
                                 ? NISTType8ComboBox->itemText(Type8Compression)
                                 : QStringLiteral("unknown (%1)").arg(Type8Compression);
        line += QStringLiteral(", compression = ") + kind + QStringLiteral(", depth = 1 bit");
    } else {
        line += QStringLiteral(", depth = ") + DepthText;
    }
    return line;
}

void ArcvaneMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasUrls() && !data->urls().isEmpty() && data->urls().constFirst().isLocalFile())
        event->acceptProposedAction();
}

void ArcvaneMainForm::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return;
    event->acceptProposedAction();
    KeyPreviewOff previewOff(this);
    OpenChosenFile(urls.constFirst().toLocalFile());
}
