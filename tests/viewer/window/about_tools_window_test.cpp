// The window's About tab and its update check, run on the real window (offscreen) with its dialogs
// answered by the test and the update information served over HTTPS from 127.0.0.1.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "arcvane_main_form.h"
#include "arcvane_version.h"
#include "https_test_server.h"
#include "scripted_dialogs.h"
#include "update_check.h"

using namespace arcvane::viewer;
using namespace std::chrono_literals;

class AboutToolsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aboutTabShowsSixLinesEachTime();
    void updateCheckMessages_data();
    void updateCheckMessages();
    void updateCheckKeepsWindowUsable();
    void serverTextIsShownAsPlainText();

private:
    ArcvaneMainForm &form() { return *form_; }

    QTemporaryDir certificateFolder_;
    TestCertificates certificates_;
    WindowFixture fixture_;
    ScriptedDialogs *dialogs_ = nullptr;
    ArcvaneMainForm *form_ = nullptr;
};

void AboutToolsWindowTest::initTestCase()
{
    QVERIFY(certificateFolder_.isValid());
    certificates_ = TestCertificates::make(QStringLiteral(ARCVANE_OPENSSL), certificateFolder_);
}

void AboutToolsWindowTest::init()
{
    fixture_.Reset();
    dialogs_ = fixture_.dialogs.get();
    form_ = &fixture_.Start();
}

void AboutToolsWindowTest::cleanup()
{
    fixture_.Release();
}

void AboutToolsWindowTest::aboutTabShowsSixLinesEachTime()
{
    const int aboutIndex = form().ArcvanePageControl->indexOf(form().TabSheetAbout);
    QVERIFY(!form().ArcvanePageControl->isTabVisible(aboutIndex));
    QCOMPARE(form().ArcvaneAboutLabel->text(), QStringLiteral("Arcvane v. " ARCVANE_VERSION));
    QVERIFY(form().AboutMemo->isReadOnly());
    QVERIFY(form().AboutMemo->toPlainText().startsWith(
        QStringLiteral("Views and converts between WSQ and other graphic file formats.\n")));

    form().MenuAboutArcvane->trigger();
    form().AboutButton->click();  // a second opening rebuilds the block rather than adding to it
    QVERIFY(form().ArcvanePageControl->isTabVisible(aboutIndex));
    QCOMPARE(form().ArcvanePageControl->currentWidget(), form().TabSheetAbout);
    const QStringList lines = form().SysInfoMemo->toPlainText().split(u'\n');
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines[0].startsWith(QStringLiteral("WSQ software implementation number: ")));
    QCOMPARE(lines[3], form().SettingsFileName);
    QVERIFY(lines[3].endsWith(QStringLiteral("/settings/Arcvane.ini")));
    QVERIFY(lines[5].startsWith(QStringLiteral("Operating system: ")));

    form().AboutOkButton->click();
    QVERIFY(!form().ArcvanePageControl->isTabVisible(aboutIndex));
    QCOMPARE(form().ArcvanePageControl->currentWidget(), form().TabSheetImage);
}

void AboutToolsWindowTest::updateCheckMessages_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("button");  // the user's answer to the box
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("opensBrowser");

    const QString latest = QStringLiteral("You have the latest version of \"Arcvane\".");
    const QString failed = QStringLiteral("Error: unable to get latest version information from server.");
    const QString offer = QStringLiteral("Newer version 99.1 is available for download\r\nPress OK to download the installer");
    QTest::newRow("same version") << 200 << QByteArray(ARCVANE_VERSION) << int(QMessageBox::Ok) << latest << false;
    QTest::newRow("older version") << 200 << QByteArray("0.9.9") << int(QMessageBox::Ok) << latest << false;
    QTest::newRow("newer, OK") << 200 << QByteArray("99.1") << int(QMessageBox::Ok) << offer << true;
    QTest::newRow("newer, Cancel") << 200 << QByteArray("99.1") << int(QMessageBox::Cancel) << offer << false;
    // A failure keeps its one sentence and says why on a last line.
    QTest::newRow("server error") << 404 << QByteArray("99.1") << int(QMessageBox::Ok)
                                  << failed + QStringLiteral("\r\nReason: HTTP status 404") << false;
    QTest::newRow("empty version") << 200 << QByteArray() << int(QMessageBox::Ok)
                                   << failed + QStringLiteral("\r\nReason: the update information names no version")
                                   << false;
}

void AboutToolsWindowTest::updateCheckMessages()
{
    if (!certificates_.error.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no test certificates: ") + certificates_.error));
    QFETCH(int, status);
    QFETCH(QByteArray, version);
    QFETCH(int, button);
    QFETCH(QString, message);
    QFETCH(bool, opensBrowser);

    TestHttpServer server(&certificates_);
    server.respond(status, "<arcvane><version>" + version + "</version></arcvane>");
    const QUrl base(QStringLiteral("https://127.0.0.1:%1").arg(server.port()));
    form().AdjustUpdateCheck = [&](UpdateCheckSettings &settings) {
        settings.baseAddress = base;
        settings.timeout = 1000ms;
        settings.tls.setCaCertificates({certificates_.ca});
    };
    QList<QUrl> opened;
    form().OpenUrl = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    dialogs_->buttons << QMessageBox::StandardButton(button);

    form().MenuCheckForWSQUpdates->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs_->messages.size(), 1, 10000);
    QCOMPARE(dialogs_->messages[0].text, message);
    if (message.startsWith(QStringLiteral("Newer")))
        QCOMPARE(dialogs_->messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(opened.size(), opensBrowser ? 1 : 0);
    if (opensBrowser)
        QCOMPARE(opened[0], QUrl(base.toString() + QStringLiteral("/index.php?page=download_arcvane")));
    QVERIFY(form().MenuCheckForWSQUpdates->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void AboutToolsWindowTest::updateCheckKeepsWindowUsable()
{
    if (!certificates_.error.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no test certificates: ") + certificates_.error));
    TestHttpServer server(&certificates_);
    server.stayQuiet();
    form().AdjustUpdateCheck = [&](UpdateCheckSettings &settings) {
        settings.baseAddress = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server.port()));
        settings.timeout = 1000ms;
        settings.tls.setCaCertificates({certificates_.ca});
    };

    form().MenuCheckForWSQUpdates->trigger();
    QVERIFY(!form().MenuCheckForWSQUpdates->isEnabled());
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    form().MenuCheckForWSQUpdatesClick();  // no second check while one runs
    // Other commands still work meanwhile.
    form().AboutButton->click();
    QCOMPARE(form().ArcvanePageControl->currentWidget(), form().TabSheetAbout);

    QTRY_COMPARE_WITH_TIMEOUT(dialogs_->messages.size(), 1, 10000);
    QCOMPARE(dialogs_->messages[0].text,
             QStringLiteral("Error: unable to get latest version information from server.\r\nReason: no answer within 1000 ms"));
    QCOMPARE(server.connections, 1);
    QVERIFY(form().MenuCheckForWSQUpdates->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

// A link in the server's version text once opened a browser when clicked: the box shows it as text.
void AboutToolsWindowTest::serverTextIsShownAsPlainText()
{
    if (!certificates_.error.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no test certificates: ") + certificates_.error));
    TestHttpServer server(&certificates_);
    server.respond(200, "<arcvane><version>99.1 &lt;a href=&quot;https://evil.example/&quot;&gt;get it&lt;/a&gt;"
                        "</version></arcvane>");
    form().AdjustUpdateCheck = [&](UpdateCheckSettings &settings) {
        settings.baseAddress = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server.port()));
        settings.timeout = 1000ms;
        settings.tls.setCaCertificates({certificates_.ca});
    };
    form().OpenUrl = [](const QUrl &) { return true; };
    dialogs_->buttons << QMessageBox::Cancel;
    form().MenuCheckForWSQUpdates->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs_->messages.size(), 1, 10000);
    const MessageRequest request = dialogs_->messages[0];
    QVERIFY2(request.text.contains(QStringLiteral("<a href=\"https://evil.example/\">")), qPrintable(request.text));

    // The same request through the real message box.
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            shown = box->text();
            box->done(QMessageBox::Cancel);
        }
    });
    poll.start(10);
    QtArcvaneDialogs().Message(nullptr, request);
    poll.stop();
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, request.text);
}

QTEST_MAIN(AboutToolsWindowTest)
#include "about_tools_window_test.moc"
