// The Transaction tab: an ANSI/NIST-ITL transaction's records, their thumbnails and fields; an image
// record chosen there is shown in the Image tab, PageUp/PageDown step through the image records, and
// "Extract images…" writes them all into a folder.
#include "arcvane_main_form.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "arcvane/engine.hpp"
#include "arcvane/nist.hpp"
#include "file_information.h"
#include "file_rules.h"
#include "transaction_rules.h"

using namespace arcvane::viewer;

namespace {

constexpr int kThumbnailSide = 96;

QImage ImageFromDecoded(const arcvane::nist::Image &decoded)
{
    const QImage::Format format = decoded.channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    const QImage view(decoded.pixels.data(), decoded.width, decoded.height,
                      qsizetype(decoded.width) * decoded.channels, format);
    // A copy that owns its pixels: converting to the format a colour view already has would share them.
    return format == QImage::Format_RGB888 ? view.copy() : view.convertToFormat(QImage::Format_RGB888);
}

void DrawMinutiae(QImage &image, const std::vector<Minutia> &minutiae)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = std::max(3.0, image.width() / 160.0);
    painter.setPen(QPen(QColor(255, 40, 40), std::max(1.0, radius / 3)));
    for (const Minutia &m : minutiae) {
        painter.drawEllipse(QPointF(m.x, m.y), radius, radius);
        const double a = m.angle * M_PI / 180.0;
        painter.drawLine(QPointF(m.x, m.y), QPointF(m.x + 3 * radius * std::cos(a), m.y - 3 * radius * std::sin(a)));
    }
}

} // namespace

void ArcvaneMainForm::SetupTransactionTab()
{
    TabSheetTransaction = new QWidget;
    ArcvanePageControl->addTab(TabSheetTransaction, QStringLiteral("Transaction"));
    auto *layout = new QVBoxLayout(TabSheetTransaction);

    auto *top = new QHBoxLayout;
    TransactionInfoLabel = new QLabel;
    ShowMinutiaeCheckBox = new QCheckBox(QStringLiteral("Show minutiae"));
    ExtractImagesButton = new QPushButton(QStringLiteral("Extract images…"));
    top->addWidget(TransactionInfoLabel, 1);
    top->addWidget(ShowMinutiaeCheckBox);
    top->addWidget(ExtractImagesButton);
    layout->addLayout(top);

    TransactionThumbnailList = new QListWidget;
    TransactionThumbnailList->setViewMode(QListView::IconMode);
    TransactionThumbnailList->setFlow(QListView::LeftToRight);
    TransactionThumbnailList->setWrapping(false);
    TransactionThumbnailList->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    TransactionThumbnailList->setFixedHeight(kThumbnailSide + 48);
    TransactionThumbnailList->setMovement(QListView::Static);
    layout->addWidget(TransactionThumbnailList);

    auto *split = new QSplitter(Qt::Vertical);
    TransactionRecordTable = new QTableWidget(0, int(kRecordListHeaders.size()));
    TransactionRecordTable->setHorizontalHeaderLabels(kRecordListHeaders);
    TransactionRecordTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    TransactionRecordTable->setSelectionMode(QAbstractItemView::SingleSelection);
    TransactionRecordTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every column as wide as its contents (the last one no longer takes the rest).
    TransactionRecordTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TransactionRecordTable->verticalHeader()->setToolTip(QStringLiteral("Record number in the file (the first is 0)"));
    TransactionFieldTable = new QTableWidget(0, 3);
    TransactionFieldTable->setHorizontalHeaderLabels({"Field", "Name", "Value"});
    TransactionFieldTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TransactionFieldTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    TransactionFieldTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    TransactionFieldTable->horizontalHeader()->setStretchLastSection(true);
    split->addWidget(TransactionRecordTable);
    split->addWidget(TransactionFieldTable);
    layout->addWidget(split, 1);

    connect(TransactionRecordTable, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { TransactionRecordSelected(row); });
    connect(TransactionThumbnailList, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        ShowTransactionRecord(item->data(Qt::UserRole).toInt(), true);
    });
    connect(TransactionThumbnailList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        ShowTransactionRecord(item->data(Qt::UserRole).toInt(), true);
    });
    connect(ShowMinutiaeCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        showMinutiaeWanted_ = on;
        if (TransactionRecordShown >= 0)
            ShowTransactionRecord(TransactionRecordShown, false);
    });
    connect(ExtractImagesButton, &QPushButton::clicked, this, &ArcvaneMainForm::ExtractImagesButtonClick);
}

bool ArcvaneMainForm::OpenTransaction(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        MessageDlgEx(QStringLiteral("Cannot open ") + fileName, MsgDlgType::Error, QMessageBox::Ok);
        return false;
    }
    const QByteArray bytes = file.readAll();
    Transaction = std::make_shared<arcvane::nist::Transaction>(arcvane::nist::parse_transaction(
        std::span(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()))));
    TransactionFileName = fileName;
    TransactionRecordShown = -1;

    TransactionRecordTable->setRowCount(0);
    TransactionThumbnailList->clear();
    TransactionFieldTable->setRowCount(0);
    // The table and the thumbnails' places show at once; the thumbnails are decoded afterwards, one per
    // turn of the event loop, so that a large transaction is usable while they come.
    QPixmap placeholder(kThumbnailSide, kThumbnailSide);
    placeholder.fill(Qt::lightGray);
    QStringList rowNumbers;
    for (const arcvane::nist::Record &r : Transaction->records) {
        const QStringList row = RecordListRow(r);
        const int at = TransactionRecordTable->rowCount();
        TransactionRecordTable->insertRow(at);
        rowNumbers << QString::number(r.index);
        for (int c = 0; c < row.size(); ++c) {
            auto *item = new QTableWidgetItem(row[c]);
            item->setToolTip(row[c]);
            TransactionRecordTable->setItem(at, c, item);
        }
        if (!r.image || r.image->compression == arcvane::nist::Compression::Vector)
            continue;
        auto *item = new QListWidgetItem(QIcon(placeholder), QStringLiteral("%1: Type-%2").arg(r.index).arg(r.type));
        item->setData(Qt::UserRole, r.index);
        TransactionThumbnailList->addItem(item);
    }
    // Row headers give the record numbers the status line, the file information and extracted files use.
    TransactionRecordTable->setVerticalHeaderLabels(rowNumbers);
    pendingThumbnails_ = TransactionThumbnailList->count();
    const quint64 generation = ++thumbnailGeneration_;
    QTimer::singleShot(0, this, [this, generation] { DecodeNextThumbnail(generation, 0); });

    QString info = QFileInfo(fileName).fileName() + QStringLiteral(": %1 records").arg(Transaction->records.size());
    if (!Transaction->status)
        info += QStringLiteral(" — ") + QString::fromStdString(Transaction->status.message);
    TransactionInfoLabel->setText(info);
    ExtractImagesButton->setEnabled(!Transaction->records.empty());
    ShowToolTab(TabSheetTransaction);
    setWindowTitle(FileTitle(fileName));

    const int first = StepImageRecord(*Transaction, -1, 1);
    if (first >= 0)
        return ShowTransactionRecord(first, true);
    if (!Transaction->records.empty())
        TransactionRecordTable->selectRow(0);
    SetStatusText(info);
    return Transaction->status.ok();
}

void ArcvaneMainForm::DecodeNextThumbnail(quint64 generation, int item)
{
    if (generation != thumbnailGeneration_ || !Transaction || item >= TransactionThumbnailList->count()) {
        if (generation == thumbnailGeneration_)
            pendingThumbnails_ = 0;
        return;
    }
    QListWidgetItem *entry = TransactionThumbnailList->item(item);
    const int index = entry->data(Qt::UserRole).toInt();
    arcvane::nist::Image decoded;
    const arcvane::Status status = arcvane::nist::decode_image(Transaction->records[size_t(index)], decoded);
    if (status)
        entry->setIcon(QIcon(QPixmap::fromImage(ImageFromDecoded(decoded).scaled(
            kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
    else
        entry->setToolTip(QString::fromStdString(status.message));
    pendingThumbnails_ = TransactionThumbnailList->count() - item - 1;
    QTimer::singleShot(0, this, [this, generation, item] { DecodeNextThumbnail(generation, item + 1); });
}

void ArcvaneMainForm::CloseTransaction()
{
    ++thumbnailGeneration_;
    pendingThumbnails_ = 0;
    Transaction.reset();
    TransactionFileName.clear();
    TransactionRecordShown = -1;
    TransactionRecordTable->setRowCount(0);
    TransactionThumbnailList->clear();
    TransactionFieldTable->setRowCount(0);
    HideToolTab(TabSheetTransaction);
}

void ArcvaneMainForm::TransactionRecordSelected(int row)
{
    if (!Transaction || row < 0 || size_t(row) >= Transaction->records.size())
        return;
    const arcvane::nist::Record &r = Transaction->records[size_t(row)];
    const std::vector<FieldRow> rows = FieldRows(r);
    TransactionFieldTable->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const FieldRow &field = rows[size_t(i)];
        int column = 0;
        for (const QString &text : {field.number, field.name, field.value}) {
            auto *item = new QTableWidgetItem(text);
            item->setToolTip(text.size() > 2000 ? text.left(2000) + QStringLiteral("…") : text);
            TransactionFieldTable->setItem(i, column++, item);
        }
    }
    if (r.image && row != TransactionRecordShown)
        ShowTransactionRecord(row, false);
}

bool ArcvaneMainForm::ShowTransactionRecord(int index, bool showImageTab)
{
    if (!Transaction || index < 0 || size_t(index) >= Transaction->records.size())
        return false;
    const arcvane::nist::Record &r = Transaction->records[size_t(index)];
    {
        const QSignalBlocker blocker(TransactionRecordTable);
        TransactionRecordTable->selectRow(index);
    }
    TransactionRecordShown = index;
    TransactionRecordSelected(index);
    arcvane::nist::Image decoded;
    if (const arcvane::Status status = arcvane::nist::decode_image(r, decoded); !status) {
        SetStatusText(QStringLiteral("Record %1 (Type-%2): ").arg(index).arg(r.type) +
                      QString::fromStdString(status.message));
        return false;
    }
    QImage image = ImageFromDecoded(decoded);
    const std::vector<Minutia> minutiae = MinutiaeFor(*Transaction, r);
    {
        // Without minutiae the box is off and greyed and says why; the user's choice comes back with the
        // next record that has some.
        const QSignalBlocker blocker(ShowMinutiaeCheckBox);
        ShowMinutiaeCheckBox->setEnabled(!minutiae.empty());
        ShowMinutiaeCheckBox->setChecked(!minutiae.empty() && showMinutiaeWanted_);
        ShowMinutiaeCheckBox->setToolTip(
            minutiae.empty() ? QStringLiteral("This image has no minutiae: no Type-9 record with its IDC gives "
                                              "positions, or the image states no resolution")
                             : QStringLiteral("Draw the minutiae of the Type-9 record with this image's IDC"));
    }
    if (ShowMinutiaeCheckBox->isChecked())
        DrawMinutiae(image, minutiae);
    WorkingBitmap = image;
    SaveButton->setEnabled(true);
    ShowWorkingBitmap();
    ShownFromClipboard = false;
    setWindowTitle(FileTitle(TransactionFileName));
    OriginalSizeSpeedButtonClick();
    ApplyOpeningZoom();
    if (showImageTab)
        ArcvanePageControl->setCurrentWidget(TabSheetImage);
    QString line = QStringLiteral("Transaction %1, record %2 (Type-%3").arg(QFileInfo(TransactionFileName).fileName())
                       .arg(index)
                       .arg(r.type);
    if (r.idc)
        line += QStringLiteral(", IDC %1").arg(*r.idc);
    line += QStringLiteral("): %1 x %2, %3").arg(decoded.width).arg(decoded.height)
                .arg(QString::fromLatin1(arcvane::nist::compression_name(r.image->compression)));
    line += decoded.ppi > 0 ? QStringLiteral(", ppi = %1").arg(decoded.ppi) : QStringLiteral(", ppi unknown");
    SetStatusText(line);
    if (FileInformationDialog->isVisible())
        RefreshFileInformation();
    return true;
}

bool ArcvaneMainForm::TransactionPageKey(int key)
{
    if (!Transaction || TransactionRecordShown < 0 || (key != Qt::Key_PageUp && key != Qt::Key_PageDown))
        return false;
    // From the row selected in the table, which the user may have moved to a record without an image.
    const int row = TransactionRecordTable->currentRow();
    const int from = row >= 0 && size_t(row) < Transaction->records.size() ? row : TransactionRecordShown;
    const int next = StepImageRecord(*Transaction, from, key == Qt::Key_PageDown ? 1 : -1);
    if (next >= 0 && next != TransactionRecordShown)
        ShowTransactionRecord(next, true);
    return true;
}

void ArcvaneMainForm::ExtractImagesButtonClick()
{
    if (!Transaction)
        return;
    const QString folder = Dialogs().ChooseDirectory(this, QStringLiteral("Extract images into"),
                                                     QFileInfo(TransactionFileName).absolutePath());
    if (folder.isEmpty())
        return;
    std::vector<std::string> errors;
    const auto files = arcvane::nist::extract_files(
        *Transaction, QFileInfo(TransactionFileName).completeBaseName().toStdString(), &errors);
    int written = 0;
    QStringList problems, notes;
    for (const std::string &e : errors)
        problems << QString::fromStdString(e);
    // Files already there are kept: extracting again never replaces what another run or the user wrote.
    // Each file is written to a temporary name and renamed, so none is left half written.
    for (const arcvane::nist::ExtractedFile &f : files) {
        const QString name = QDir(folder).filePath(QString::fromStdString(f.name));
        if (QFileInfo(name).exists() || QFileInfo(name).isSymLink()) {
            problems << name + QStringLiteral(": skipped, the file exists");
            continue;
        }
        if (const arcvane::Status s = arcvane::engine::write_file_atomically(name.toStdString(), f.bytes); !s) {
            problems << QStringLiteral("cannot write ") + name + QStringLiteral(": ") + QString::fromStdString(s.message);
            continue;
        }
        ++written;
        if (!f.note.empty())
            notes << name + QStringLiteral(": ") + QString::fromStdString(f.note);
    }
    QString message = QStringLiteral("%1 images written to %2").arg(written).arg(folder);
    if (!problems.isEmpty() || !notes.isEmpty())
        message += QStringLiteral("\n") + (problems + notes).join(u'\n');
    MessageDlgEx(message, problems.isEmpty() ? MsgDlgType::Information : MsgDlgType::Warning, QMessageBox::Ok);
}
