#include "compare_view.h"

#include "compare_rules.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using arcvane::viewer::kMillimetresPerInch;

ComparePane::ComparePane(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(200, 200);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ComparePane::SetPicture(const ComparedPicture &picture, double startPixelsPerMm)
{
    picture_ = picture;
    if (picture_.ppi && *picture_.ppi <= 0) // a resolution is positive; anything else states none
        picture_.ppi.reset();
    unknownPpi_ = startPixelsPerMm * kMillimetresPerInch;
    setToolTip(picture.ppi ? QStringLiteral("%1: %2 ppi").arg(picture.name).arg(*picture.ppi)
                               : QStringLiteral("%1: ppi unknown, shown pixel for pixel at the start, no millimetre "
                                                "scale").arg(picture.name));
    update();
}

double ComparePane::GeometryPpi() const
{
    return picture_.ppi ? double(*picture_.ppi) : unknownPpi_;
}

void ComparePane::SetView(QPointF centreMm, double pixelsPerMm)
{
    centreMm_ = centreMm;
    pixelsPerMm_ = pixelsPerMm;
    update();
}

void ComparePane::ChangeView(QPointF centreMm, double pixelsPerMm)
{
    SetView(centreMm, pixelsPerMm);
    emit ViewChangedByUser(centreMm, pixelsPerMm);
}

QRectF ComparePane::PictureRect() const
{
    const double mmPerPixel = kMillimetresPerInch / GeometryPpi();
    const QPointF topLeft = QPointF(width() / 2.0, height() / 2.0) - centreMm_ * pixelsPerMm_;
    return {topLeft, QSizeF(picture_.picture.width(), picture_.picture.height()) * mmPerPixel * pixelsPerMm_};
}

void ComparePane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(48, 48, 48));
    const double scale = arcvane::viewer::PictureScale(pixelsPerMm_, GeometryPpi());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1);
    painter.drawImage(PictureRect(), picture_.picture);
    painter.setPen(Qt::white);
    if (!HasRuler()) {
        painter.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap,
                         picture_.name + QStringLiteral(" (ppi unknown: no millimetre scale)"));
        return;
    }
    // Rulers: millimetres from the picture's top left corner along the top and the left edge.
    const arcvane::viewer::RulerSteps steps = arcvane::viewer::RulerStepsFor(pixelsPerMm_);
    painter.fillRect(QRect(0, 0, width(), kRulerWidth), QColor(240, 240, 230));
    painter.fillRect(QRect(0, 0, kRulerWidth, height()), QColor(240, 240, 230));
    painter.setPen(Qt::black);
    const QPointF origin = PictureRect().topLeft();
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    painter.setFont(small);
    for (const bool across : {true, false}) {
        const double start = across ? origin.x() : origin.y();
        const double length = across ? width() : height();
        const double first = std::ceil((kRulerWidth - start) / pixelsPerMm_ / steps.tickMm) * steps.tickMm;
        for (double mm = first; start + mm * pixelsPerMm_ < length; mm += steps.tickMm) {
            const double at = start + mm * pixelsPerMm_;
            const bool labelled = std::fmod(std::abs(mm), steps.labelMm) < 1e-9;
            const double tick = labelled ? kRulerWidth : kRulerWidth / 3.0;
            if (across)
                painter.drawLine(QPointF(at, kRulerWidth - tick), QPointF(at, kRulerWidth));
            else
                painter.drawLine(QPointF(kRulerWidth - tick, at), QPointF(kRulerWidth, at));
            if (labelled && across)
                painter.drawText(QPointF(at + 2, kRulerWidth - 8), QString::number(mm));
            else if (labelled)
                painter.drawText(QPointF(2, at - 2), QString::number(mm));
        }
    }
    painter.drawText(QRect(0, 0, kRulerWidth, kRulerWidth), Qt::AlignCenter, QStringLiteral("mm"));
}

void ComparePane::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0)
        return;
    // About the point under the cursor: it stays where it is.
    const QPointF offset = event->position() - QPointF(width() / 2.0, height() / 2.0);
    const QPointF under = centreMm_ + offset / pixelsPerMm_;
    double pixelsPerMm = pixelsPerMm_;
    for (int k = 0; k < std::abs(steps); ++k)
        pixelsPerMm = arcvane::viewer::CompareZoomStep(pixelsPerMm, steps > 0);
    ChangeView(under - offset / pixelsPerMm, pixelsPerMm);
    event->accept();
}

void ComparePane::mousePressEvent(QMouseEvent *event)
{
    dragFrom_ = event->position();
    dragCentre_ = centreMm_;
}

void ComparePane::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        ChangeView(dragCentre_ - (event->position() - dragFrom_) / pixelsPerMm_, pixelsPerMm_);
}

CompareWindow::CompareWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("CompareWindow"));
    setWindowTitle(QStringLiteral("Compare"));
    Left = new ComparePane(this);
    Right = new ComparePane(this);
    Left->setObjectName(QStringLiteral("CompareLeft"));
    Right->setObjectName(QStringLiteral("CompareRight"));
    HintLabel = new QLabel(this);
    HintLabel->setObjectName(QStringLiteral("CompareHintLabel"));
    auto *panes = new QHBoxLayout;
    panes->addWidget(Left);
    panes->addWidget(Right);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(panes, 1);
    layout->addWidget(HintLabel);
    for (ComparePane *pane : {Left, Right})
        connect(pane, &ComparePane::ViewChangedByUser, this,
                [this, pane](QPointF centreMm, double pixelsPerMm) { Follow(pane, centreMm, pixelsPerMm); });
    setFocusPolicy(Qt::StrongFocus);
    resize(1000, 600);
    UpdateHint();
}

void CompareWindow::SetPictures(const ComparedPicture &left, const ComparedPicture &right, double pixelsPerMm)
{
    if (!(pixelsPerMm > 0)) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        pixelsPerMm = (screen ? screen->physicalDotsPerInch() : 96.0) / kMillimetresPerInch;
    }
    startPixelsPerMm_ = pixelsPerMm;
    for (auto [pane, picture] : {std::pair{Left, &left}, std::pair{Right, &right}}) {
        pane->SetPicture(*picture, pixelsPerMm);
        const double mmPerPixel = kMillimetresPerInch / pane->GeometryPpi();
        pane->SetView(QPointF(picture->picture.width(), picture->picture.height()) * mmPerPixel / 2, pixelsPerMm);
    }
    setWindowTitle(QStringLiteral("Compare: %1 and %2").arg(left.name, right.name));
}

void CompareWindow::SetLinked(bool linked)
{
    linked_ = linked;
    UpdateHint();
}

void CompareWindow::UpdateHint()
{
    HintLabel->setText(linked_ ? QStringLiteral("Linked: the wheel, + and - zoom both sides, dragging pans both; "
                                                "0 shows real size; L unlinks")
                               : QStringLiteral("Unlinked: each side zooms and pans on its own; L links them again"));
}

void CompareWindow::Follow(ComparePane *from, QPointF centreMm, double pixelsPerMm)
{
    if (!linked_)
        return;
    ComparePane *other = from == Left ? Right : Left;
    other->SetView(centreMm, pixelsPerMm);
}

void CompareWindow::keyPressEvent(QKeyEvent *event)
{
    ComparePane *pane = Right->hasFocus() ? Right : Left;
    const double step = 40 / pane->PixelsPerMm(); // an arrow key pans 40 screen pixels
    QPointF centre = pane->CentreMm();
    double pixelsPerMm = pane->PixelsPerMm();
    switch (event->key()) {
    case Qt::Key_L:
        SetLinked(!linked_);
        return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        pixelsPerMm = arcvane::viewer::CompareZoomStep(pixelsPerMm, true);
        break;
    case Qt::Key_Minus:
        pixelsPerMm = arcvane::viewer::CompareZoomStep(pixelsPerMm, false);
        break;
    case Qt::Key_0:
        pixelsPerMm = startPixelsPerMm_;
        break;
    case Qt::Key_Left: centre.rx() -= step; break;
    case Qt::Key_Right: centre.rx() += step; break;
    case Qt::Key_Up: centre.ry() -= step; break;
    case Qt::Key_Down: centre.ry() += step; break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    pane->ChangeView(centre, pixelsPerMm);
}
