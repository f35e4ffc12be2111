#include "image_scroll_box.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace arcvane::viewer {

PictureView::PictureView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PictureView::Redraw(const QImage &source, int width, int height)
{
    hasGraphic_ = true;
    if (width <= 0 || height <= 0 || source.isNull()) {
        picture_ = QPixmap();
    } else if (width == source.width() && height == source.height()) {
        picture_ = QPixmap::fromImage(source);
    } else {
        const bool shrinking = width < source.width() || height < source.height();
        picture_ = QPixmap::fromImage(source.scaled(width, height, Qt::IgnoreAspectRatio,
                                                    shrinking ? Qt::SmoothTransformation
                                                              : Qt::FastTransformation));
    }
    update();
    emit Redrawn();
}

void PictureView::Clear()
{
    hasGraphic_ = false;
    picture_ = QPixmap();
    update();
}

void PictureView::paintEvent(QPaintEvent *)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

ImageScrollBox::ImageScrollBox(QWidget *parent) : QAbstractScrollArea(parent), picture_(new PictureView(viewport()))
{
    picture_->setGeometry(0, 0, 0, 0);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setBackgroundRole(QPalette::Window);
    connect(picture_, &PictureView::Redrawn, viewport(), qOverload<>(&QWidget::update));
}

void ImageScrollBox::SetEmptyHint(const QString &hint)
{
    emptyHint_ = hint;
    viewport()->update();
}

void ImageScrollBox::paintEvent(QPaintEvent *)
{
    if (picture_->HasGraphic() || emptyHint_.isEmpty())
        return;
    QPainter painter(viewport());
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, emptyHint_);
}

void ImageScrollBox::ResetPicture(int width, int height)
{
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    picture_->setGeometry(0, 0, std::max(width, 0), std::max(height, 0));
    UpdateScrollRanges();
}

void ImageScrollBox::SetPictureLeft(int left)
{
    SetPicturePosition(left, picture_->y());
}

void ImageScrollBox::SetPictureTop(int top)
{
    SetPicturePosition(picture_->x(), top);
}

void ImageScrollBox::SetPicturePosition(int left, int top)
{
    picture_->move(left, top);
    UpdateScrollRanges();
}

void ImageScrollBox::UpdateScrollRanges()
{
    QScrollBar *horizontal = horizontalScrollBar();
    QScrollBar *vertical = verticalScrollBar();
    // Two passes: showing one scroll bar can make the other necessary.
    for (int pass = 0; pass < 2; ++pass) {
        const QSize page = viewport()->size();
        const int right = picture_->x() + horizontal->value() + picture_->width();
        const int bottom = picture_->y() + vertical->value() + picture_->height();
        horizontal->setPageStep(page.width());
        vertical->setPageStep(page.height());
        horizontal->setRange(0, std::max(0, right - page.width()));
        vertical->setRange(0, std::max(0, bottom - page.height()));
    }
}

void ImageScrollBox::scrollContentsBy(int dx, int dy)
{
    picture_->move(picture_->pos() + QPoint(dx, dy));
}

void ImageScrollBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRanges();
    emit Resized();
}

void ImageScrollBox::wheelEvent(QWheelEvent *event)
{
    // Fine-grained wheels and touch pads deliver fractions of a step; whole steps of 120 count.
    wheelRemainder_ += event->angleDelta().y();
    const int steps = wheelRemainder_ / 120;
    wheelRemainder_ -= steps * 120;
    if (steps != 0 && event->modifiers().testFlag(Qt::ControlModifier))
        emit ZoomWheelTurned(steps, event->position().toPoint());
    else if (steps != 0)
        emit WheelTurned(steps);
    event->accept();
}

bool ImageScrollBox::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace arcvane::viewer
