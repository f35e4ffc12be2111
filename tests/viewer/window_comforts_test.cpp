// The window's keys, status bar, View and File menu comforts and the file information, on the real
// window (offscreen) with scripted dialogs.
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "arcvane/imaging.h"
#include "image_scroll_box.h"
#include "scripted_dialogs.h"

using namespace arcvane::viewer;

namespace {

void WriteImage(const QString &path, int width, int height, QColor color = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY2(image.save(path), qPrintable(path));
}

// A key pressed where the user would press it: on the control that has the focus.
void Press(ArcvaneMainForm &window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = window.focusWidget() ? window.focusWidget() : &window;
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

} // namespace

class WindowComfortsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> folder_;
    std::shared_ptr<ScriptedDialogs> dialogs_;

    QString File(const QString &name) const { return folder_->filePath(name); }
    QString Settings() const { return folder_->filePath(QStringLiteral("settings/")); }
    std::unique_ptr<ArcvaneMainForm> Window()
    {
        auto window = ScriptedWindow(dialogs_, Settings());
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
        return window;
    }
    void OpenThroughDialog(ArcvaneMainForm &window, const QString &fileName)
    {
        dialogs_->openAnswers << FileDialogAnswer{fileName, {}};
        window.OpenButtonClick();
    }

private slots:
    void init()
    {
        QStandardPaths::setTestModeEnabled(true);
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        dialogs_ = std::make_shared<ScriptedDialogs>();
    }
    void cleanup() { folder_.reset(); }

    // O with a file chosen opens the dialog once, also when the load moves the focus (a zoom panel
    // button has it here: the load disables the panel for a moment).
    void openKeyShowsTheDialogOnce()
    {
        auto window = Window();
        const QString png = File(QStringLiteral("a.png"));
        WriteImage(png, 40, 30);
        window->MenuZoomToolbar->trigger();
        window->FitViewSpeedButton->setFocus();
        QCOMPARE(window->focusWidget(), window->FitViewSpeedButton);
        dialogs_->openAnswers << FileDialogAnswer{png, {}};
        Press(*window, Qt::Key_O);
        QCOMPARE(window->ImageWidth, 40);
        QCOMPARE(dialogs_->openRequests.size(), 1);
        // Without a focused control the same holds.
        window->setFocus();
        dialogs_->openAnswers << FileDialogAnswer{png, {}};
        Press(*window, Qt::Key_O);
        QCOMPARE(dialogs_->openRequests.size(), 2);
    }

    // Keys typed into a text field belong to it; elsewhere the single-key commands work.
    void textFieldsKeepTheirKeys()
    {
        auto window = Window();
        for (const char *name : {"a.png", "b.png"})
            WriteImage(File(QLatin1StringView(name)), 40, 30);
        OpenThroughDialog(*window, File(QStringLiteral("a.png")));
        int saveRequests = 0;
        connect(window->MenuSaveImage, &QAction::triggered, window.get(), [&] { ++saveRequests; });
        window->MenuZoomToolbar->trigger();
        window->MoreLessCornerButtonClick(); // the zoom scale edit shows
        window->ZoomEdit->setFocus();
        QCOMPARE(window->focusWidget(), window->ZoomEdit);
        for (int key : {int(Qt::Key_S), int(Qt::Key_Right), int(Qt::Key_Return), int(Qt::Key_O), int(Qt::Key_Plus),
                        int(Qt::Key_F)})
            Press(*window, key);
        QCOMPARE(saveRequests, 0);
        QCOMPARE(dialogs_->openRequests.size(), 1);
        QVERIFY(!window->isMaximized());
        QCOMPARE(window->windowTitle(), QStringLiteral("a.png - Veltrano Arcvane"));
        QCOMPARE(window->OutputImage->size(), QSize(40, 30));

        // The Type-8 tab's width field takes digits and arrows for itself as well.
        window->Type8SignatureButtonClick();
        window->NISTType8WidthEdit->setFocus();
        window->NISTType8WidthEdit->clear();
        QTest::keyClicks(window->NISTType8WidthEdit, QStringLiteral("12"));
        Press(*window, Qt::Key_Left);
        QCOMPARE(window->NISTType8WidthEdit->text(), QStringLiteral("12"));
        QCOMPARE(window->NISTType8WidthEdit->cursorPosition(), 1);

        // Back on the picture, the same keys are commands again.
        window->ArcvanePageControl->setCurrentWidget(window->TabSheetImage);
        window->setFocus();
        Press(*window, Qt::Key_Right);
        QCOMPARE(window->windowTitle(), QStringLiteral("b.png - Veltrano Arcvane"));
        Press(*window, Qt::Key_S);
        QCOMPARE(saveRequests, 1);
    }
};

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    WindowComfortsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_comforts_test.moc"
