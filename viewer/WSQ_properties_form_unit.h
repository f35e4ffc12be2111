// The WSQ properties dialog: bit rate, pixels per inch and comment for the WSQ files written next,
// with an estimate of the compression ratio the typed bit rate gives.
#ifndef ARCVANE_VIEWER_WSQ_PROPERTIES_FORM_UNIT_H
#define ARCVANE_VIEWER_WSQ_PROPERTIES_FORM_UNIT_H

#include <QDialog>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

class WSQpropertiesForm : public QDialog {
    Q_OBJECT

public:
    explicit WSQpropertiesForm(QWidget *parent = nullptr);

    // Proposes the library's bit rate and pixels per inch and the comment "Veltrano".
    void LoadFromLibrary();
    // Hands the three fields to the library; unreadable numbers fall back to 0.75 and 500.
    void ApplyToLibrary() const;

    QPushButton *SaveWSQpropertiesButton = nullptr;
    QLineEdit *BitrateEdit = nullptr;
    QLineEdit *ppiEdit = nullptr;
    QLineEdit *comment_textEdit = nullptr;
    QLabel *BitrateLabel = nullptr;
    QLabel *CompressionRatioLabel = nullptr;
    QLabel *ppiLabel = nullptr;
    QLabel *comment_textLabel = nullptr;

public slots:
    void BitrateEditChange();
    void SaveWSQpropertiesButtonClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    bool BitrateEditKeyDown(const QKeyEvent &key) const;
    bool ppiEditKeyDown(const QKeyEvent &key) const;
};

#endif
