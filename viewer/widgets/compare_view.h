// View -> Compare: two pictures side by side at one physical scale. Each side is scaled by its own ppi,
// so that both show millimetres at the same size, with a millimetre ruler along its top and left edges.
// Zoom (wheel, + and -, 0 for the screen's own millimetres) and pan (dragging, arrow keys) are linked:
// what one side does, the other follows; L unlinks and links them again. A picture of unknown resolution
// is shown pixel for pixel at the start and zoomed with the other side, without a ruler.
#ifndef ARCVANE_VIEWER_COMPARE_VIEW_H
#define ARCVANE_VIEWER_COMPARE_VIEW_H

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

struct ComparedPicture {
    QImage picture;
    std::optional<int> ppi; // empty: unknown
    QString name;
};

class ComparePane : public QWidget {
    Q_OBJECT

public:
    explicit ComparePane(QWidget *parent = nullptr);
    // `startPixelsPerMm` stands in for the millimetre of a picture of unknown resolution: it is shown
    // pixel for pixel at that zoom.
    void SetPicture(const ComparedPicture &picture, double startPixelsPerMm);
    const ComparedPicture &Picture() const { return picture_; }
    // The view: the picture point (in millimetres from its top left corner) at the pane's middle, and
    // the screen pixels a millimetre takes.
    void SetView(QPointF centreMm, double pixelsPerMm);
    QPointF CentreMm() const { return centreMm_; }
    double PixelsPerMm() const { return pixelsPerMm_; }
    // Where the whole picture lies on the pane at the current view.
    QRectF PictureRect() const;
    bool HasRuler() const { return picture_.ppi.has_value(); }

    static constexpr int kRulerWidth = 20;

signals:
    // The user zoomed or panned this side.
    void ViewChangedByUser(QPointF centreMm, double pixelsPerMm);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    double GeometryPpi() const; // the picture's ppi, or the stand-in for an unknown one
    void ChangeView(QPointF centreMm, double pixelsPerMm);
    ComparedPicture picture_;
    double unknownPpi_ = 96;
    QPointF centreMm_;
    double pixelsPerMm_ = 96 / 25.4;
    QPointF dragFrom_;
    QPointF dragCentre_;
    friend class CompareWindow;
};

class CompareWindow : public QWidget {
    Q_OBJECT

public:
    explicit CompareWindow(QWidget *parent = nullptr);
    // Both sides centred, at the screen's own millimetre (`pixelsPerMm`; 0: the screen's).
    void SetPictures(const ComparedPicture &left, const ComparedPicture &right, double pixelsPerMm = 0);
    bool Linked() const { return linked_; }
    void SetLinked(bool linked);

    ComparePane *Left = nullptr;
    ComparePane *Right = nullptr;
    QLabel *HintLabel = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Follow(ComparePane *from, QPointF centreMm, double pixelsPerMm);
    void UpdateHint();
    bool linked_ = true;
    double startPixelsPerMm_ = 96 / 25.4;
};

#endif
