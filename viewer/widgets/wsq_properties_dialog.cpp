#include "wsq_properties_dialog.h"

#include "wsq_property_rules.h"

#include <arcvane/imaging.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>

WSQpropertiesForm::WSQpropertiesForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WSQpropertiesForm"));
    setWindowTitle(QStringLiteral("WSQ properties"));

    SaveWSQpropertiesButton = new QPushButton(QStringLiteral("OK"), this);
    SaveWSQpropertiesButton->setObjectName(QStringLiteral("SaveWSQpropertiesButton"));
    SaveWSQpropertiesButton->setDefault(true);
    CancelWSQpropertiesButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelWSQpropertiesButton->setObjectName(QStringLiteral("CancelWSQpropertiesButton"));
    BitrateEdit = new QLineEdit(this);
    BitrateEdit->setObjectName(QStringLiteral("BitrateEdit"));
    ppiEdit = new QLineEdit(this);
    ppiEdit->setObjectName(QStringLiteral("ppiEdit"));
    comment_textEdit = new QLineEdit(this);
    comment_textEdit->setObjectName(QStringLiteral("comment_textEdit"));
    BitrateLabel = new QLabel(
        QStringLiteral("Bitrate (range approx. 0.75 – 2.25). Bitrate value 0.75 is recommended by FBI."), this);
    CompressionRatioLabel = new QLabel(QStringLiteral("Compression ratio (approximately) is"), this);
    ppiLabel = new QLabel(QStringLiteral("Pixels per inch (ppi)"), this);
    comment_textLabel = new QLabel(QStringLiteral("Comment text"), this);
    KeepEachFilesPpiCheckBox = new QCheckBox(QStringLiteral("Keep each file's own ppi"), this);
    KeepEachFilesPpiCheckBox->setObjectName(QStringLiteral("KeepEachFilesPpiCheckBox"));
    KeepEachFilesPpiCheckBox->setToolTip(
        QStringLiteral("When converting many files, write each WSQ file with the ppi of the file it comes from"));
    RefusalLabel = new QLabel(this);
    RefusalLabel->setObjectName(QStringLiteral("RefusalLabel"));
    RefusalLabel->setStyleSheet(QStringLiteral("color: #b00020;"));
    RefusalLabel->setWordWrap(true);
    RefusalLabel->hide();

    BitrateEdit->setMaximumWidth(120);
    ppiEdit->setMaximumWidth(120);

    auto *layout = new QGridLayout(this);
    layout->addWidget(BitrateLabel, 0, 0, 1, 2);
    layout->addWidget(BitrateEdit, 1, 0);
    layout->addWidget(CompressionRatioLabel, 1, 1);
    layout->addWidget(ppiLabel, 2, 0, 1, 2);
    layout->addWidget(ppiEdit, 3, 0);
    layout->addWidget(comment_textLabel, 4, 0, 1, 2);
    layout->addWidget(comment_textEdit, 5, 0, 1, 2);
    layout->addWidget(KeepEachFilesPpiCheckBox, 6, 0, 1, 2);
    layout->addWidget(RefusalLabel, 7, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SaveWSQpropertiesButton);
    buttons->addWidget(CancelWSQpropertiesButton);
    layout->addLayout(buttons, 8, 0, 1, 2);
    layout->setColumnStretch(1, 1);

    setTabOrder(SaveWSQpropertiesButton, BitrateEdit);
    setTabOrder(BitrateEdit, ppiEdit);
    setTabOrder(ppiEdit, comment_textEdit);
    setTabOrder(comment_textEdit, KeepEachFilesPpiCheckBox);
    setTabOrder(KeepEachFilesPpiCheckBox, CancelWSQpropertiesButton);

    BitrateEdit->installEventFilter(this);
    ppiEdit->installEventFilter(this);
    connect(BitrateEdit, &QLineEdit::textChanged, this, &WSQpropertiesForm::BitrateEditChange);
    connect(SaveWSQpropertiesButton, &QPushButton::clicked, this, &WSQpropertiesForm::SaveWSQpropertiesButtonClick);
    connect(CancelWSQpropertiesButton, &QPushButton::clicked, this, &QDialog::reject);
    // A refusal stands until the fields change.
    for (QLineEdit *edit : {BitrateEdit, ppiEdit})
        connect(edit, &QLineEdit::textEdited, RefusalLabel, &QLabel::hide);

    FormCreate();
}

void WSQpropertiesForm::FormCreate()
{
    resize(456, 206 + 60); // room for the ppi box, the refusal line and Cancel
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

void WSQpropertiesForm::LoadFromLibrary()
{
    ppiEdit->setText(QString::number(get_wsq_ppi()));
    const double bitrate = get_wsq_bitrate();
    BitrateEdit->setText(arcvane::viewer::WsqBitrateText(bitrate));
    const auto caption = BitrateEdit->text().isEmpty() ? arcvane::viewer::CompressionRatioCaption(QString())
                                                        : arcvane::viewer::CompressionRatioCaption(bitrate);
    if (caption)
        CompressionRatioLabel->setText(*caption);
    comment_textEdit->setText(QStringLiteral("Veltrano"));
    KeepEachFilesPpiCheckBox->setChecked(keepEachFilesPpi_);
    RefusalLabel->hide();
}

void WSQpropertiesForm::SetKeepEachFilesPpi(bool keep)
{
    keepEachFilesPpi_ = keep;
    KeepEachFilesPpiCheckBox->setChecked(keep);
}

bool WSQpropertiesForm::CheckFields()
{
    const struct {
        QLineEdit *edit;
        std::optional<QString> refusal;
    } fields[] = {{BitrateEdit, arcvane::viewer::WsqBitrateRefusal(BitrateEdit->text())},
                  {ppiEdit, arcvane::viewer::WsqPpiRefusal(ppiEdit->text())}};
    for (const auto &field : fields) {
        if (field.refusal) {
            RefusalLabel->setText(*field.refusal);
            RefusalLabel->show();
            field.edit->setFocus();
            field.edit->selectAll();
            return false;
        }
    }
    RefusalLabel->hide();
    return true;
}

void WSQpropertiesForm::ApplyToLibrary() const
{
    set_wsq_bitrate(arcvane::viewer::ReadWsqBitrate(BitrateEdit->text()));
    set_wsq_ppi(arcvane::viewer::ReadWsqPpi(ppiEdit->text()));
    set_wsq_comment(comment_textEdit->text().toUtf8().constData());
}

void WSQpropertiesForm::BitrateEditChange()
{
    if (const auto caption = arcvane::viewer::CompressionRatioCaption(BitrateEdit->text()))
        CompressionRatioLabel->setText(*caption);
}

void WSQpropertiesForm::SaveWSQpropertiesButtonClick()
{
    if (CheckFields())
        accept();
}

void WSQpropertiesForm::done(int result)
{
    // Cancel (or Escape) leaves the box as it was confirmed last.
    if (result == QDialog::Accepted)
        keepEachFilesPpi_ = KeepEachFilesPpiCheckBox->isChecked();
    else
        KeepEachFilesPpiCheckBox->setChecked(keepEachFilesPpi_);
    finishing_ = true;
    QDialog::done(result);
    finishing_ = false;
}

void WSQpropertiesForm::closeEvent(QCloseEvent *event)
{
    // The close box confirms the fields like OK does; refused values keep the dialog open.
    if (finishing_ || !isVisible()) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    SaveWSQpropertiesButtonClick();
}

bool WSQpropertiesForm::BitrateEditKeyDown(const QKeyEvent &key) const
{
    return arcvane::viewer::BitrateKeyPasses(key.key(), key.text(), BitrateEdit->text(), BitrateEdit->hasSelectedText(),
                                     QLocale().decimalPoint().front());
}

bool WSQpropertiesForm::ppiEditKeyDown(const QKeyEvent &key) const
{
    return arcvane::viewer::PpiKeyPasses(key.key(), ppiEdit->text(), ppiEdit->hasSelectedText(),
                                         ppiEdit->selectedText() == ppiEdit->text());
}

bool WSQpropertiesForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto &key = static_cast<const QKeyEvent &>(*event);
        // Selecting and copying the field's text never changes it.
        if (key.matches(QKeySequence::SelectAll) || key.matches(QKeySequence::Copy))
            return QDialog::eventFilter(watched, event);
        if (watched == BitrateEdit && !BitrateEditKeyDown(key))
            return true;
        if (watched == ppiEdit && !ppiEditKeyDown(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
