// The WSQ properties dialog: bit rate, pixels per inch and comment for the WSQ files written next,
// with an estimate of the compression ratio the typed bit rate gives.
#ifndef ARCVANE_VIEWER_WSQ_PROPERTIES_DIALOG_H
#define ARCVANE_VIEWER_WSQ_PROPERTIES_DIALOG_H

#include <QDialog>

class QCheckBox;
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
    // Whether the fields hold values the dialog accepts; otherwise says why under the fields and puts
    // the cursor into the first refused one.
    bool CheckFields();
    // The "Keep each file's own ppi" choice as last confirmed (OK or the close box); Cancel keeps it.
    bool KeepEachFilesPpi() const { return keepEachFilesPpi_; }
    void SetKeepEachFilesPpi(bool keep);

    QPushButton *SaveWSQpropertiesButton = nullptr;
    QPushButton *CancelWSQpropertiesButton = nullptr;
    QLineEdit *BitrateEdit = nullptr;
    QLineEdit *ppiEdit = nullptr;
    QLineEdit *comment_textEdit = nullptr;
    QCheckBox *KeepEachFilesPpiCheckBox = nullptr;
    QLabel *BitrateLabel = nullptr;
    QLabel *CompressionRatioLabel = nullptr;
    QLabel *ppiLabel = nullptr;
    QLabel *comment_textLabel = nullptr;
    QLabel *RefusalLabel = nullptr; // why OK was refused; hidden while the fields are fine

public slots:
    void BitrateEditChange();
    void SaveWSQpropertiesButtonClick();
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    bool BitrateEditKeyDown(const QKeyEvent &key) const;
    bool ppiEditKeyDown(const QKeyEvent &key) const;
    bool keepEachFilesPpi_ = false;
    bool finishing_ = false; // inside done(): the close that follows is the button's
};

#endif
