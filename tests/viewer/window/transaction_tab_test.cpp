// The Transaction tab in the real window, offscreen: records, fields, thumbnails, PageUp/PageDown
// through the image records, the minutiae overlay and "Extract images…".
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "arcvane_main_form.h"
#include "transaction_rules.h"

using namespace arcvane::viewer;

namespace {

class FolderDialogs final : public ArcvaneDialogs {
public:
    QString folder;
    QList<MessageRequest> messages;
    FileDialogAnswer OpenFile(QWidget *, const FileDialogRequest &) override { return {}; }
    FileDialogAnswer SaveFile(QWidget *, const FileDialogRequest &) override { return {}; }
    QString ChooseDirectory(QWidget *, const QString &, const QString &) override { return folder; }
    QMessageBox::StandardButton Message(QWidget *, const MessageRequest &request) override
    {
        messages << request;
        return QMessageBox::Ok;
    }
};

const QString kSeed = QStringLiteral(ARCVANE_FIXTURE_DIR "/nist/seed.an2");

} // namespace

class TransactionTabTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> folder_;
    std::shared_ptr<FolderDialogs> dialogs_;
    std::unique_ptr<ArcvaneMainForm> window_;

    QString Status() const { return window_->BottomStatusBar->findChild<QLabel *>()->text(); }
    QString Cell(QTableWidget *table, int row, int column) const
    {
        return table->item(row, column) ? table->item(row, column)->text() : QString();
    }

private slots:
    void init()
    {
        QStandardPaths::setTestModeEnabled(true);
        folder_ = std::make_unique<QTemporaryDir>();
        dialogs_ = std::make_shared<FolderDialogs>();
        ArcvaneStartup startup;
        startup.settingsDirectory = folder_->filePath(QStringLiteral("settings/"));
        startup.dialogs = dialogs_;
        window_ = std::make_unique<ArcvaneMainForm>(startup);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup()
    {
        window_.reset();
        folder_.reset();
    }

    void opensAndListsRecords()
    {
        window_->OpenFile(kSeed);
        QVERIFY(window_->ArcvanePageControl->isTabVisible(window_->ArcvanePageControl->indexOf(window_->TabSheetTransaction)));
        QCOMPARE(window_->ArcvanePageControl->currentWidget(), window_->TabSheetImage);
        QCOMPARE(window_->TransactionRecordTable->rowCount(), 11);
        QCOMPARE(window_->TransactionThumbnailList->count(), 8);
        QCOMPARE(Cell(window_->TransactionRecordTable, 2, 2), QStringLiteral("High-resolution grayscale fingerprint"));
        QCOMPARE(Cell(window_->TransactionRecordTable, 2, 3), QStringLiteral("Right index finger"));
        QCOMPARE(Cell(window_->TransactionRecordTable, 2, 5), QStringLiteral("WSQ20"));
        // The first image record is in the Image tab, named with its ppi.
        QCOMPARE(window_->WorkingBitmap.size(), QSize(48, 40));
        QVERIFY2(Status().contains(QStringLiteral("Transaction seed.an2, record 2 (Type-4, IDC 1): 48 x 40, WSQ20, ppi = 500")),
                 qPrintable(Status()));

        // Fields with names; UTF-8 text shown as such; subfields and items readable.
        window_->TransactionRecordTable->setCurrentCell(0, 0);
        QCOMPARE(Cell(window_->TransactionFieldTable, 2, 0), QStringLiteral("1.003"));
        QCOMPARE(Cell(window_->TransactionFieldTable, 2, 1), QStringLiteral("CNT File content"));
        QVERIFY(Cell(window_->TransactionFieldTable, 2, 2).startsWith(QStringLiteral("1 | 10 ; 2 | 00 ; 4 | 01")));
        window_->TransactionRecordTable->setCurrentCell(1, 0);
        QCOMPARE(Cell(window_->TransactionFieldTable, 2, 2), QString::fromUtf8("seed \xe6\x8c\x87\xe7\xba\xb9"));
    }

    void pageKeysStepThroughImageRecords()
    {
        window_->OpenFile(kSeed);
        window_->FormKeyDown(Qt::Key_PageDown);
        QCOMPARE(window_->TransactionRecordShown, 3);
        QCOMPARE(window_->WorkingBitmap.size(), QSize(67, 45));
        window_->FormKeyDown(Qt::Key_PageUp);
        window_->FormKeyDown(Qt::Key_PageUp); // wraps to the last image record (the Type-9 is skipped)
        QCOMPARE(window_->TransactionRecordShown, 10);
        QCOMPARE(window_->WorkingBitmap.size(), QSize(32, 16));
        QVERIFY(Status().contains(QStringLiteral("record 10 (Type-8, IDC 8)")));
    }

    void minutiaeOverlayDrawsOnTheMatchingImage()
    {
        window_->OpenFile(kSeed);
        QVERIFY(window_->ShowTransactionRecord(4, true)); // Type-14, IDC 3, like the Type-9
        const QImage plain = window_->WorkingBitmap;
        QVERIFY(window_->ShowMinutiaeCheckBox->isEnabled());
        window_->ShowMinutiaeCheckBox->setChecked(true);
        QCOMPARE(window_->WorkingBitmap.size(), plain.size());
        QVERIFY(window_->WorkingBitmap != plain);
        QVERIFY(window_->ShowTransactionRecord(2, true)); // no minutiae for IDC 1
        QVERIFY(!window_->ShowMinutiaeCheckBox->isEnabled());
    }

    // NIST's sample: 48 minutiae in the standard fields for the Type-14 image with the same IDC.
    void minutiaeOfTheSample()
    {
        const QString file = QStringLiteral(ARCVANE_CONFORMANCE_DIR "/an2/type-9-10-14.an2");
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            QSKIP("../shared/conformance/an2 is not beside the repository");
        const QByteArray bytes = in.readAll();
        const arcvane::nist::Transaction t = arcvane::nist::parse_transaction(
            std::span(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
        const std::vector<Minutia> minutiae = MinutiaeFor(t, t.records.at(4));
        QCOMPARE(minutiae.size(), size_t(48));
        for (const Minutia &m : minutiae) {
            QVERIFY(m.x >= 0 && m.x < 800 && m.y >= 0 && m.y < 768);
            QVERIFY(m.angle >= 0 && m.angle < 360);
        }
        QVERIFY(MinutiaeFor(t, t.records.at(3)).empty()); // the face has IDC 2
    }

    void extractWritesEveryImage()
    {
        window_->OpenFile(kSeed);
        dialogs_->folder = folder_->filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(dialogs_->folder));
        window_->ExtractImagesButtonClick();
        const QStringList names = QDir(dialogs_->folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(names, QStringList({"seed.10.pbm", "seed.2.wsq", "seed.3.jpg", "seed.4.pgm", "seed.5.jpg",
                                     "seed.6.png", "seed.7.jp2", "seed.9.pbm"}));
        QCOMPARE(dialogs_->messages.size(), 1);
        QVERIFY(dialogs_->messages[0].text.startsWith(QStringLiteral("8 images written to")));
    }
};

QTEST_MAIN(TransactionTabTest)
#include "transaction_tab_test.moc"
