// Saving the current image and the WSQ properties dialog.
#include "arcvane_main_form.h"

#include "wsq_properties_dialog.h"
#include "file_rules.h"
#include "format_lists.h"
#include "image_saving.h"
#include "save_rules.h"
#include "image_scroll_box.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>

#include <algorithm>

using namespace arcvane::viewer;

void ArcvaneMainForm::SetupSaving()
{
    WSQproperties = new WSQpropertiesForm(this);
    connect(SaveButton, &QPushButton::clicked, this, &ArcvaneMainForm::SaveButtonClick);
    connect(MenuSaveImage, &QAction::triggered, this, &ArcvaneMainForm::SaveButtonClick);
}

void ArcvaneMainForm::SaveButtonClick()
{
    const KeyPreviewOff previewOff(this);
    const QString filters = QtNameFilters(SaveDialogFilter());
    if (const auto proposed = ProposedSaveName(ShownPictureName(), SaveDialogFilterIndex))
        SaveDialogFileName = *proposed;

    FileDialogRequest request;
    request.caption = QStringLiteral("Save image");
    request.fileName = SaveDialogFileName.isEmpty() ? rememberedSaveFolder_ : SaveDialogFileName;
    request.nameFilters = filters;
    request.selectedFilter = QtNameFilterAt(filters, SaveDialogFilterIndex - 1);
    const FileDialogAnswer answer = Dialogs().SaveFile(this, request);
    if (!answer.fileName.isEmpty()) {
        SaveDialogFilterIndex = QtNameFilterIndex(filters, answer.selectedFilter) + 1;
        // A name typed without extension gets the chosen entry's.
        SaveDialogFileName = answer.fileName;
        if (FileExtension(SaveDialogFileName).isEmpty())
            SaveDialogFileName += QString::fromUtf8(SaveFormats()[SaveDialogFilterIndex - 1].extension);
        BatchMode = false;
        // Cancel in the WSQ properties dialog cancels the save as well.
        if (SaveDialogFilterIndex == SaveFormatWsq && !ShowWSQpropertiesForm(true))
            return;
        SaveFile(SaveDialogFileName, SaveDialogFilterIndex);
    }
}

QString ArcvaneMainForm::ShownPictureName() const
{
    if (ShownFromClipboard) {
        // The folder of the last save, else the folder last opened from.
        QString folder = !SaveDialogFileName.isEmpty() ? QFileInfo(SaveDialogFileName).absolutePath()
                         : !rememberedSaveFolder_.isEmpty() ? QFileInfo(rememberedSaveFolder_).absolutePath()
                         : !CurrentFileName.isEmpty() ? QFileInfo(CurrentFileName).absolutePath()
                                                      : QString();
        return folder.isEmpty() ? QStringLiteral("untitled") : folder + QStringLiteral("/untitled");
    }
    if (TransactionRecordShown >= 0 && !TransactionFileName.isEmpty()) {
        // Named as "Extract images" names the record's file; the transaction's extension stands in for the
        // one the chosen format puts in its place.
        const QFileInfo transaction(TransactionFileName);
        return transaction.absolutePath() + u'/' + transaction.completeBaseName() +
               QStringLiteral(".%1.").arg(TransactionRecordShown) + transaction.suffix();
    }
    return ShownFileName.isEmpty() ? CurrentFileName : ShownFileName;
}

bool ArcvaneMainForm::SaveFile(const QString &fileName, int saveFormatIndex)
{
    Type8SaveValues type8{Type8Compression, Type8Width, Type8Height, Type8SideFileName};
    // Saves label the picture with its own resolution, comments and NIST_COM attributes.
    arcvane::Image said = ShownSaid;
    said.ppi = WorkingPpi;
    const SaveOutcome outcome = WriteImage(WorkingBitmap, fileName, saveFormatIndex, Type8InvertOnSave(), type8, said);
    Type8Compression = type8.compression;
    Type8Width = type8.width;
    Type8Height = type8.height;
    Type8SideFileName = type8.sideFileName;
    if (!outcome.saved && !BatchMode)
        MessageDlgEx(QStringLiteral("Error: failed to save image file\r\n") + fileName + QStringLiteral("\r\n") +
                         outcome.reason,
                     MsgDlgType::Error, QMessageBox::Ok, this);
    return outcome.saved;
}

bool ArcvaneMainForm::Type8InvertOnSave() const
{
    // The Type-8 tab's "Invert colors of saved image" box; found by name so saving does not depend on
    // how that tab is built.
    const auto *invert = findChild<QCheckBox *>(QStringLiteral("OutputInvertType8ImageCheckBox"));
    return invert && invert->isChecked();
}

bool ArcvaneMainForm::ShowWSQpropertiesForm(bool forShownPicture)
{
    if (forShownPicture && ImageShown() && !WorkingBitmap.isNull() && OutputImage->width() > 0) {
        // The preview shows what the window shows: the picture point at the middle of the view, at its zoom.
        QWidget *view = ProcessedImageScrollBox->viewport();
        const double zoom = double(OutputImage->width()) / WorkingBitmap.width();
        const QPointF middle = QPointF(OutputImage->mapFromGlobal(view->mapToGlobal(view->rect().center()))) / zoom;
        WSQproperties->SetPicture(WorkingBitmap,
                                  QPointF(std::clamp(middle.x(), 0.0, double(WorkingBitmap.width())),
                                          std::clamp(middle.y(), 0.0, double(WorkingBitmap.height()))),
                                  zoom, view->size());
    } else {
        WSQproperties->SetPicture(QImage());
    }
    WSQproperties->LoadFromLibrary();
    // OK and the close box apply the fields once they are in range; Cancel leaves every setting as it was.
    const int answer = WSQproperties->exec();
    WSQproperties->SetPicture(QImage());
    if (answer != QDialog::Accepted)
        return false;
    WSQproperties->ApplyToLibrary();
    return true;
}

bool ArcvaneMainForm::KeepEachFilesPpi() const
{
    return WSQproperties->KeepEachFilesPpi();
}
