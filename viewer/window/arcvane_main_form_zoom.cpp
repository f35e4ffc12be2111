// Zoom and pan: the four zoom commands, the zoom step factor's track bar and edit, dragging the picture
// and dragging the zoom panel.
#include "arcvane_main_form.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>

#include "file_rules.h"
#include "image_scroll_box.h"
#include "zoom_rules.h"

using namespace arcvane::viewer;

namespace {

// The zoom buttons run with the panel disabled and the key preview off.
class ZoomCommandFrame {
public:
    explicit ZoomCommandFrame(ArcvaneMainForm *form) : previewOff_(form), panel_(form->ZoomPanel)
    {
        panel_->setEnabled(false);
    }
    ~ZoomCommandFrame() { panel_->setEnabled(true); }

private:
    ArcvaneMainForm::KeyPreviewOff previewOff_;
    QFrame *panel_;
};

} // namespace

void ArcvaneMainForm::RedrawAt(int width, int height)
{
    OutputImage->Redraw(WorkingBitmap, width, height);
    ProcessedImageScrollBox->ResetPicture(width, height);
}

void ArcvaneMainForm::OriginalSizeSpeedButtonClick()
{
    ZoomCommandFrame frame(this);
    if (!ImageShown())
        return;
    TargetWidth = WorkingBitmap.width();
    TargetHeight = WorkingBitmap.height();
    RedrawAt(TargetWidth, TargetHeight);
    // Centred in the tab when it fits; otherwise scrolled so that its middle shows.
    const int left = (TabSheetImage->width() - OutputImage->width()) / 2;
    if (left > 0) {
        ProcessedImageScrollBox->SetPictureLeft(left);
    } else {
        QScrollBar *bar = ProcessedImageScrollBox->horizontalScrollBar();
        bar->setValue((OutputImage->width() - bar->pageStep()) / 2);
    }
    const int top = (TabSheetImage->height() - OutputImage->height()) / 2;
    if (top > 0) {
        ProcessedImageScrollBox->SetPictureTop(top);
    } else {
        QScrollBar *bar = ProcessedImageScrollBox->verticalScrollBar();
        bar->setValue((OutputImage->height() - bar->pageStep()) / 2);
    }
    DisplayWidth = TargetWidth;
    DisplayHeight = TargetHeight;
}

void ArcvaneMainForm::FitViewSpeedButtonClick()
{
    ZoomCommandFrame frame(this);
    if (!ImageShown())
        return;
    const int boxWidth = ProcessedImageScrollBox->width();
    const int boxHeight = ProcessedImageScrollBox->height();
    const FitSize fit = FitViewSize(boxWidth, boxHeight, AspectRatio);
    TargetWidth = fit.width;
    TargetHeight = fit.height;
    RedrawAt(TargetWidth, TargetHeight);
    ProcessedImageScrollBox->SetPicturePosition((boxWidth - TargetWidth) / 2, (boxHeight - TargetHeight) / 2);
    DisplayWidth = TargetWidth;
    DisplayHeight = TargetHeight;
}

void ArcvaneMainForm::ZoomInSpeedButtonClick()
{
    ApplyZoomStep(true);
}

void ArcvaneMainForm::ZoomOutSpeedButtonClick()
{
    ApplyZoomStep(false);
}

void ArcvaneMainForm::ApplyZoomStep(bool zoomIn)
{
    ZoomCommandFrame frame(this);
    if (!ImageShown())
        return;
    // The point of the picture at the view's centre stays there.
    CenterOffsetX = OutputImage->x() - ProcessedImageScrollBox->width() / 2;
    CenterOffsetY = OutputImage->y() - ProcessedImageScrollBox->height() / 2;
    const ZoomStep step = zoomIn ? ZoomInStep(DisplayWidth, DisplayHeight, CenterOffsetX, CenterOffsetY, ZoomScale)
                                 : ZoomOutStep(DisplayWidth, DisplayHeight, CenterOffsetX, CenterOffsetY, ZoomScale);
    TargetWidth = step.width;
    TargetHeight = step.height;
    ScaledOffsetX = step.offsetX;
    ScaledOffsetY = step.offsetY;
    ZoomImage();
}

void ArcvaneMainForm::ZoomImage()
{
    if (!ZoomStepAllowed(TargetWidth, TargetHeight))
        return;
    RedrawAt(TargetWidth, TargetHeight);
    ProcessedImageScrollBox->SetPicturePosition(ProcessedImageScrollBox->width() / 2 + ScaledOffsetX,
                                                ProcessedImageScrollBox->height() / 2 + ScaledOffsetY);
    DisplayWidth = TargetWidth;
    DisplayHeight = TargetHeight;
}

void ArcvaneMainForm::RestoreOriginalSize()
{
    if (!ImageShown())
        return;
    ProcessedImageScrollBox->SetPicturePosition((ProcessedImageScrollBox->width() - OutputImage->width()) / 2,
                                                (ProcessedImageScrollBox->height() - OutputImage->height()) / 2);
}

// ---- Zoom step factor -----------------------------------------------------------------------------------

void ArcvaneMainForm::ZoomTrackBarChange(int position)
{
    const QSignalBlocker blocker(ZoomEdit);
    const QString text = FloatText(1.0 + position / 10.0);
    ZoomEdit->setText(text);
    ZoomScale = ParseFloatText(text).value_or(ZoomScale);
}

void ArcvaneMainForm::ZoomEditChange(const QString &text)
{
    if (text.isEmpty())
        return;
    const std::optional<double> value = ParseFloatText(text);
    if (!value) {
        MessageDlgEx(QStringLiteral("\"%1\" is an invalid float").arg(text), MsgDlgType::Error, QMessageBox::Ok);
        return;
    }
    // A rejected value puts back the one the edit had when it got the focus; setting that text runs this
    // handler again for it.
    if (*value < kMinZoomScale) {
        ShowMessage(QStringLiteral("Zoom scale must be bigger than 1.0"));
        ZoomEdit->setText(FloatText(SavedZoomScale));
        return;
    }
    if (*value > kMaxZoomScale) {
        ShowMessage(QStringLiteral("Zoom scale must be less than 2.0"));
        ZoomEdit->setText(FloatText(SavedZoomScale));
        return;
    }
    const QSignalBlocker blocker(ZoomTrackBar);
    ZoomTrackBar->setValue(TrackBarPosition(*value));
    ZoomScale = *value;
}

void ArcvaneMainForm::ZoomEditEnter()
{
    if (!ZoomEdit->text().isEmpty())
        SavedZoomScale = ParseFloatText(ZoomEdit->text()).value_or(SavedZoomScale);
}

void ArcvaneMainForm::ZoomEditExit()
{
    if (ZoomEdit->text().isEmpty())
        ZoomEdit->setText(FloatText(SavedZoomScale));
}

bool ArcvaneMainForm::ZoomEditKeyDown(QKeyEvent *event)
{
    const QString separator = QLocale::system().decimalPoint();
    return !ZoomEditKeyPasses(event->key(), event->modifiers().testFlag(Qt::KeypadModifier), ZoomEdit->text(),
                              separator.isEmpty() ? QChar(u'.') : separator.front());
}

// ---- Dragging the picture and the zoom panel ------------------------------------------------------------

bool ArcvaneMainForm::OutputImageMouseEvent(QEvent *event)
{
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint screen = mouse->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        PanGrabX = screen.x() - OutputImage->x();
        PanGrabY = screen.y() - OutputImage->y();
        OutputImage->setCursor(ArcvaneCursor(2));
        return true;
    case QEvent::MouseMove:
        Panning = mouse->buttons() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier;
        if (Panning)
            ProcessedImageScrollBox->SetPicturePosition(screen.x() - PanGrabX, screen.y() - PanGrabY);
        UpdatePixelReadout(mouse->position().toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        OutputImage->setCursor(ArcvaneCursor(1));
        return true;
    default:
        return false;
    }
}

bool ArcvaneMainForm::ZoomPanelMouseEvent(QEvent *event)
{
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint at = mouse->position().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A press on one of the panel's controls does not move the panel.
        if (ZoomPanel->childAt(at))
            return false;
        ZoomPanel->setCursor(ArcvaneCursor(2));
        PanelGrabX = at.x();
        PanelGrabY = at.y();
        PanelDragging = true;
        return true;
    case QEvent::MouseMove:
        if (!PanelDragging)
            return false;
        ZoomPanel->setGeometry(ZoomPanel->x() + at.x() - PanelGrabX, ZoomPanel->y() + at.y() - PanelGrabY,
                               ZoomPanel->width(), ZoomPanel->height());
        return true;
    case QEvent::MouseButtonRelease:
        if (!PanelDragging)
            return false;
        ZoomPanel->setCursor(ArcvaneCursor(1));
        PanelDragging = false;
        return true;
    default:
        return false;
    }
}
