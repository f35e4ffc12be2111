// The converter tab's layout at the window's default size, on the real window.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "arcvane_main_form.h"
#include "scripted_dialogs.h"

using namespace arcvane::viewer;

class ConverterLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void formatNamesFitAndButtonsStayAfterARun();
};

void ConverterLayoutTest::formatNamesFitAndButtonsStayAfterARun()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    auto dialogs = std::make_shared<ScriptedDialogs>();
    auto window = ScriptedWindow(dialogs, folder.filePath(QStringLiteral("settings")));
    window->ConverterButtonClick();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->ArcvanePageControl->currentWidget(), window->TabSheetConverter);

    QListWidget *list = window->InputFileFormatsCheckListBox;
    QVERIFY2(list->viewport()->width() >= list->sizeHintForColumn(0),
             qPrintable(QStringLiteral("the list shows %1 of %2 pixels")
                            .arg(list->viewport()->width())
                            .arg(list->sizeHintForColumn(0))));

    const auto placeOf = [&](QWidget *button) { return QRect(button->mapTo(window.get(), QPoint()), button->size()); };
    const QRect start = placeOf(window->StartBatchConversionButton);
    const QRect stop = placeOf(window->StopBatchConversionButton);
    // A run with no format checked still reports, on two lines.
    window->InputDirectoryNameEdit->setText(folder.path());
    window->OutputDirectoryNameEdit->setText(folder.path());
    window->OutputFileTypeComboBox->setCurrentIndex(6); // Targa: no WSQ properties dialog
    window->StartBatchConversionButton->click();
    QVERIFY(window->ConverterStatusBar->text().contains(QStringLiteral("\r\n")));
    QApplication::processEvents();
    QCOMPARE(placeOf(window->StartBatchConversionButton), start);
    QCOMPARE(placeOf(window->StopBatchConversionButton), stop);
}

QTEST_MAIN(ConverterLayoutTest)
#include "converter_layout_test.moc"
