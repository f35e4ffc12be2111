// Copying the current image to the clipboard and pasting a picture from it.
#include "arcvane_main_form.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>

#include "file_rules.h"
#include "image_scroll_box.h"

using namespace arcvane::viewer;

void ArcvaneMainForm::CopyButtonClick()
{
    if (!ImageShown() || WorkingBitmap.isNull())
        return;
    QGuiApplication::clipboard()->setImage(WorkingBitmap);
    PasteButton->setEnabled(true);
}

void ArcvaneMainForm::PasteButtonClick()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard->mimeData();
    if (!data || !data->hasImage())
        return;
    const QImage pasted = clipboard->image();
    if (pasted.isNull()) {
        MessageDlgEx(QStringLiteral("The picture on the clipboard cannot be read."), MsgDlgType::Error,
                     QMessageBox::Ok);
        return;
    }
    WorkingBitmap = pasted;
    ShowWorkingBitmap();
    // The picture no longer belongs to a file or record: Save proposes "untitled", and the title and the
    // file information say where it came from.
    ShownFromClipboard = true;
    TransactionRecordShown = -1;
    setWindowTitle(QStringLiteral("Pasted from the clipboard - ") + ProgramTitle());
    ProcessedImageScrollBox->ResetPicture(ImageWidth, ImageHeight);
    SetStatusText(QStringLiteral("Image info: width = %1, height = %2, depth := ").arg(ImageWidth).arg(ImageHeight) +
                  DepthText);
    RestoreOriginalSize();
    ArcvanePageControl->setCurrentWidget(TabSheetImage);
    if (FileInformationDialog->isVisible())
        RefreshFileInformation();
}
