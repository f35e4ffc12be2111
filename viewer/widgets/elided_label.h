// A one-line label for a section of a status bar: text that does not fit ends in "…" at a character
// boundary, and the whole text is in the tool tip.
#ifndef ARCVANE_VIEWER_ELIDED_LABEL_H
#define ARCVANE_VIEWER_ELIDED_LABEL_H

#include <QLabel>

namespace arcvane::viewer {

class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // The whole text (text() too); the tool tip follows it.
    void SetFullText(const QString &text);
    // What the label draws at its present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace arcvane::viewer

#endif
