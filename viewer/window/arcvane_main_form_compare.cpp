// View -> Compare with a file: the shown picture and a file side by side at one physical scale.
#include "arcvane_main_form.h"

#include "compare_view.h"
#include "format_lists.h"
#include "image_loader.h"

#include <QAction>
#include <QFileInfo>

using namespace arcvane::viewer;

void ArcvaneMainForm::CompareWithFileClick()
{
    const KeyPreviewOff previewOff(this);
    if (!ImageShown() || WorkingBitmap.isNull()) {
        MessageDlgEx(QStringLiteral("Open a picture first: it is compared with the file you choose then."),
                     MsgDlgType::Information, QMessageBox::Ok);
        return;
    }
    FileDialogRequest request;
    request.caption = QStringLiteral("Compare with");
    request.fileName = OpenDialogFileName;
    request.nameFilters = QtNameFilters(OpenDialogFilter());
    request.selectedFilter = QtNameFilterAt(request.nameFilters, 0);
    const FileDialogAnswer answer = Dialogs().OpenFile(this, request);
    if (answer.fileName.isEmpty())
        return;
    const LoadedImage loaded = LoadImageFile(answer.fileName);
    if (!loaded.ok() || loaded.picture.isNull()) {
        MessageDlgEx(loaded.message.isEmpty() ? QStringLiteral("The file holds no picture.") : loaded.message,
                     MsgDlgType::Error, QMessageBox::Ok);
        return;
    }
    ComparedPicture shown{WorkingBitmap, WorkingPpi > 0 ? WorkingPpi : 0, QFileInfo(ShownPictureName()).fileName()};
    ComparedPicture other{loaded.picture, loaded.statedPpi, QFileInfo(answer.fileName).fileName()};
    // A picture read despite damage says so on its side.
    if (loaded.damaged)
        other.name += QStringLiteral(" (damaged: ") + loaded.warnings.join(QStringLiteral("; ")) + u')';
    if (!CompareView)
        CompareView = new CompareWindow(this);
    CompareView->SetPictures(shown, other);
    CompareView->show();
    CompareView->raise();
    CompareView->activateWindow();
}
