// The viewer's rules that need no window: format lists, file-name rules, the zoom
// arithmetic, the folder list and the settings file.
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "directory_list.h"
#include "file_rules.h"
#include "format_lists.h"
#include "settings_file.h"
#include "zoom_model.h"
#include "zoom_rules.h"

using namespace arcvane::viewer;

class ViewerRulesTest : public QObject {
    Q_OBJECT

private slots:
    void openFilterMatchesTheFormatTable();
    void formatRowsAndExtensionLists();
    void qtFiltersKeepTextsAndPatterns();
    void fileExtensionAndToolkitTest_data();
    void fileExtensionAndToolkitTest();
    void zoomInAndOutSequences();
    void zoomLimitsAndFitView();
    void trackBarPositions();
    void zoomModelStepsFitAndOpening();
    void zoomEditKeyFilter_data();
    void zoomEditKeyFilter();
    void loadingTimeRoundsHalfToEven_data();
    void loadingTimeRoundsHalfToEven();
    void depthTexts();
    void naturalOrder();
    void folderListGroupsByExtension();
    void navigationWrapsAround();
    void settingsBooleansAndDefaults();
    void settingsWriteOnlyWhatChanged();
};

void ViewerRulesTest::openFilterMatchesTheFormatTable()
{
    const QString filter = OpenDialogFilter();
    QVERIFY(filter.startsWith(QStringLiteral("All|*.wsq;*.jp2;*.jpc;*.jpg;*.jpeg;*.png;*.pnm;*.bmp;*.ico;*.tif;"
                                             "*.tiff;*.gif;*.tga;*.pcx;*.rgb;*.psd;*.cel;*.fli;*.flc;*.iff;*.pbm;*.pgm;*.ppm;"
                                             "*.bin|WSQ - FBI's Wavelet Scalar Quantization (*.wsq)|*.wsq|")));
    QVERIFY(filter.endsWith(QStringLiteral("|BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (*.bin)|*.bin|")));
    QVERIFY(filter.contains(QStringLiteral("|GIF - Compuserve Graphic Interchange Format(*.gif)|*.gif|")));
    QVERIFY(filter.contains(QStringLiteral("|JPG - Joint Photographic Experts Group (*.jpg)|*.jpg|")));
    // TIFF's long extension and Animator's animations are offered with their formats.
    QVERIFY(filter.contains(QStringLiteral("|TIF - Tagged Information File Format (*.tif *.tiff)|*.tif;*.tiff|")));
    QVERIFY(filter.contains(
        QStringLiteral("|CEL - Autodesk / Animator Graphic (FLC and FLI formats) (*.cel *.fli *.flc)|*.cel;*.fli;*.flc|")));
    QVERIFY(filter.contains(QStringLiteral(
        "|PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic) (*.pcx)|*.pcx|")));
    // 21 entries of text and pattern, then the closing '|'.
    QCOMPARE(filter.count(u'|'), 21 * 2);
}

void ViewerRulesTest::formatRowsAndExtensionLists()
{
    const QStringList input = InputFormatRows();
    QCOMPARE(input.size(), 21);
    QCOMPARE(input[0], QStringLiteral("All"));
    QCOMPARE(input[3], QStringLiteral("JPC - JPC - JPEG-2000 Code Stream"));
    QCOMPARE(input[20], QStringLiteral("BIN - ANSI/NIST-ITL 1-2000 Type-8 signature"));
    const QStringList extensions = InputExtensions();
    QCOMPARE(extensions.size(), 20);
    QCOMPARE(extensions[3], QStringLiteral("jpg;jpeg"));
    QCOMPARE(extensions[8], QStringLiteral("tif;tiff"));

    const QStringList output = OutputFormatRows();
    QCOMPARE(output.size(), 14);
    QCOMPARE(output[8], QStringLiteral("JPC - JPEG-2000 Code Stream"));
    QCOMPARE(OutputExtensions(), QStringList({".wsq", ".bmp", ".tif", ".png", ".jpg", ".rgb", ".tga", ".jp2",
                                              ".jpc", ".pbm", ".pgm", ".ppm", ".bin", ".bin"}));

    // Navigation browses every input format but the Type-8 one.
    QCOMPARE(BrowsedExtensions(extensions, int(input.size()) - 2),
             QStringList({"wsq", "jp2", "jpc", "jpg", "jpeg", "png", "pnm", "bmp", "ico", "tif", "tiff", "gif",
                          "tga", "pcx", "rgb", "psd", "cel", "iff", "pbm", "pgm", "ppm"}));
}

void ViewerRulesTest::qtFiltersKeepTextsAndPatterns()
{
    const QStringList filters = QtNameFilters(OpenDialogFilter()).split(QStringLiteral(";;"));
    QCOMPARE(filters.size(), 21);
    QVERIFY(filters[0].startsWith(QStringLiteral("All (*.wsq *.jp2 *.jpc *.jpg *.jpeg ")));
    QCOMPARE(filters[4], QStringLiteral("JPG - Joint Photographic Experts Group (*.jpg)"));
    QCOMPARE(filters[10], QStringLiteral("GIF - Compuserve Graphic Interchange Format(*.gif)"));
    QCOMPARE(filters[9], QStringLiteral("TIF - Tagged Information File Format (*.tif *.tiff)"));
    const QString joined = filters.join(QStringLiteral(";;"));
    QCOMPARE(QtNameFilterIndex(joined, filters[4]), 4);
    QCOMPARE(QtNameFilterAt(joined, 4), filters[4]);
}

void ViewerRulesTest::fileExtensionAndToolkitTest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("toolkit");
    QTest::newRow("last dot") << "/d/a.b.png" << ".png" << true;
    QTest::newRow("upper case") << "/d/photo.PNG" << ".PNG" << true;
    QTest::newRow("mixed jpeg") << "/d/p.JpEg" << ".JpEg" << true;
    QTest::newRow("pnm") << "/d/p.pnm" << ".pnm" << true;
    QTest::newRow("tiff") << "/d/p.tiff" << ".tiff" << true;
    QTest::newRow("wsq") << "/d/print.WSQ" << ".WSQ" << false;
    QTest::newRow("pgm is the library's") << "/d/p.pgm" << ".pgm" << false;
    QTest::newRow("no dot") << "/d/readme" << "" << false;
    QTest::newRow("dot in folder only") << "/d.x/readme" << "" << false;
    QTest::newRow("trailing dot") << "/d/name." << "." << false;
}

void ViewerRulesTest::fileExtensionAndToolkitTest()
{
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(bool, toolkit);
    QCOMPARE(FileExtension(name), extension);
    QCOMPARE(IsToolkitExtension(FileExtension(name)), toolkit);
}

void ViewerRulesTest::zoomInAndOutSequences()
{
    // 800 x 600 at 100 %, factor 1.3: the sizes each step gives until the limit refuses one.
    const QList<QSize> in{{1040, 780}, {1352, 1014}, {1757, 1318}, {2284, 1713}, {2969, 2226}, {3859, 2893}};
    QSize size(800, 600);
    for (const QSize &expected : in) {
        const ZoomStep step = ZoomInStep(size.width(), size.height(), 0, 0, 1.3);
        QVERIFY(ZoomStepAllowed(step.width, step.height));
        size = QSize(step.width, step.height);
        QCOMPARE(size, expected);
    }
    const ZoomStep refusedIn = ZoomInStep(size.width(), size.height(), 0, 0, 1.3);
    QCOMPARE(refusedIn.width, 5016);
    QVERIFY(!ZoomStepAllowed(refusedIn.width, refusedIn.height));

    const QList<QSize> out{{615, 461}, {473, 354}, {363, 272}, {279, 209}, {214, 160}, {164, 123}};
    size = QSize(800, 600);
    for (const QSize &expected : out) {
        const ZoomStep step = ZoomOutStep(size.width(), size.height(), 0, 0, 1.3);
        QVERIFY(ZoomStepAllowed(step.width, step.height));
        size = QSize(step.width, step.height);
        QCOMPARE(size, expected);
    }
    const ZoomStep refusedOut = ZoomOutStep(size.width(), size.height(), 0, 0, 1.3);
    QCOMPARE(QSize(refusedOut.width, refusedOut.height), QSize(126, 94));
    QVERIFY(!ZoomStepAllowed(refusedOut.width, refusedOut.height));

    // Offsets from the centre scale too and round down (towards minus infinity).
    const ZoomStep offsets = ZoomInStep(800, 600, -318, -7, 1.3);
    QCOMPARE(offsets.offsetX, -414);
    QCOMPARE(offsets.offsetY, -10);
    QCOMPARE(ZoomOutStep(800, 600, -318, 5, 1.3).offsetX, -245);
}

void ViewerRulesTest::zoomLimitsAndFitView()
{
    QVERIFY(!ZoomStepAllowed(100, 500));
    QVERIFY(ZoomStepAllowed(101, 4083));
    QVERIFY(!ZoomStepAllowed(500, 4084));
    const ZoomStep tinyIn = ZoomInStep(70, 70, 0, 0, 1.3);
    QVERIFY(!ZoomStepAllowed(tinyIn.width, tinyIn.height));
    const ZoomStep tinyOut = ZoomOutStep(70, 70, 0, 0, 1.3);
    QCOMPARE(tinyOut.width, 53);

    const FitSize wide = FitViewSize(636, 558, 2000.0 / 1000.0);
    QCOMPARE(wide.width, 616);
    QCOMPARE(wide.height, 308);
    QCOMPARE((636 - wide.width) / 2, 10);
    QCOMPARE((558 - wide.height) / 2, 125);
    const FitSize tall = FitViewSize(636, 558, 70.0 / 140.0);
    QCOMPARE(tall.height, 538);
    QCOMPARE(tall.width, 269);
    const FitSize small = FitViewSize(636, 558, 1.0);
    QCOMPARE(small.width, 538);
}

void ViewerRulesTest::trackBarPositions()
{
    QCOMPARE(TrackBarPosition(1.3), 3);
    QCOMPARE(TrackBarPosition(1.2), 2);
    QCOMPARE(TrackBarPosition(1.25), 2);
    QCOMPARE(TrackBarPosition(2.0), 10);
    QCOMPARE(TrackBarPosition(1.0), 0);
}

void ViewerRulesTest::zoomModelStepsFitAndOpening()
{
    ZoomModel zoom;
    QCOMPARE(zoom.Scale(), 1.3);
    zoom.SetDisplaySize(800, 600);
    // In and out about the view's centre, the picture's corner 318 and 7 pixels above and left of it.
    const ZoomStep in = zoom.Aim(true, -318, -7);
    QCOMPARE(QSize(in.width, in.height), QSize(1040, 780));
    QCOMPARE(QPoint(in.offsetX, in.offsetY), QPoint(-414, -10));
    QVERIFY(zoom.TargetAllowed());
    QCOMPARE(zoom.DisplaySize(), QSize(800, 600)); // nothing is shown until the window has drawn it
    zoom.TargetShown();
    QCOMPARE(zoom.DisplaySize(), QSize(1040, 780));
    zoom.SetScale(2.0);
    zoom.Aim(false, 0, 0);
    zoom.TargetShown();
    QCOMPARE(zoom.DisplaySize(), QSize(520, 390));
    // A step past the limits is aimed but refused.
    zoom.SetDisplaySize(3000, 2000);
    zoom.Aim(true, 0, 0);
    QVERIFY(!zoom.TargetAllowed());

    const ZoomStep fit = zoom.AimAtFit(636, 558, 2.0);
    QCOMPARE(QSize(fit.width, fit.height), QSize(616, 308));
    QCOMPARE(QPoint(fit.offsetX, fit.offsetY), QPoint(0, 0));

    // Opening: fitted when fit is on, or when large images fit and this one is larger than the view.
    QVERIFY(!zoom.FitsOnOpening(700, 500, 636, 558, false));
    QVERIFY(zoom.FitsOnOpening(700, 500, 636, 558, true));
    QVERIFY(zoom.FitsOnOpening(600, 600, 636, 558, true));
    QVERIFY(!zoom.FitsOnOpening(636, 558, 636, 558, true));
    zoom.SetFitMode(true);
    QVERIFY(zoom.FitsOnOpening(10, 10, 636, 558, false));
}

void ViewerRulesTest::zoomEditKeyFilter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("passes");
    QTest::newRow("digit") << int(Qt::Key_7) << "1" << "." << true;
    QTest::newRow("letter") << int(Qt::Key_A) << "1" << "." << false;
    QTest::newRow("first point") << int(Qt::Key_Period) << "1" << "." << true;
    QTest::newRow("second point") << int(Qt::Key_Period) << "1.3" << "." << false;
    QTest::newRow("comma with point locale") << int(Qt::Key_Comma) << "1" << "." << false;
    QTest::newRow("comma with comma locale") << int(Qt::Key_Comma) << "1" << "," << true;
    QTest::newRow("point with comma locale") << int(Qt::Key_Period) << "1" << "," << false;
    QTest::newRow("backspace on long text") << int(Qt::Key_Backspace) << QString(70, u'1') << "." << true;
    QTest::newRow("digit on long text") << int(Qt::Key_1) << QString(62, u'1') << "." << false;
    QTest::newRow("minus") << int(Qt::Key_Minus) << "" << "." << false;
    QTest::newRow("home") << int(Qt::Key_Home) << QString(70, u'1') << "." << true;
    QTest::newRow("end") << int(Qt::Key_End) << "1.3" << "." << true;
}

void ViewerRulesTest::zoomEditKeyFilter()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(bool, passes);
    QCOMPARE(ZoomEditKeyPasses(key, false, text, separator.front()), passes);
}

void ViewerRulesTest::loadingTimeRoundsHalfToEven_data()
{
    QTest::addColumn<double>("milliseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("three decimals") << 48.112 << "48.112";
    QTest::newRow("rounded") << 48.11249 << "48.112";
    QTest::newRow("half to even, down") << 1.0625 << "1.062";
    QTest::newRow("half to even, up") << 2.1875 << "2.188";
    QTest::newRow("whole") << 12.0 << "12";
    QTest::newRow("no group separator") << 12345.5 << "12345.5";
}

void ViewerRulesTest::loadingTimeRoundsHalfToEven()
{
    QFETCH(double, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(LoadingTimeText(milliseconds, QLocale::c()), text);
}

void ViewerRulesTest::depthTexts()
{
    QCOMPARE(DepthTextFor(QImage::Format_RGB888), QStringLiteral("24 bits"));
    QCOMPARE(DepthTextFor(QImage::Format_RGB32), QStringLiteral("24 bits"));
    QCOMPARE(DepthTextFor(QImage::Format_ARGB32), QStringLiteral("32 bits"));
    QCOMPARE(DepthTextFor(QImage::Format_Grayscale8), QStringLiteral("8 bits"));
    QCOMPARE(DepthTextFor(QImage::Format_Indexed8), QStringLiteral("8 bits"));
    QCOMPARE(DepthTextFor(QImage::Format_Mono), QStringLiteral("1 bit"));
    QCOMPARE(DepthTextFor(QImage::Format_RGB555), QStringLiteral("15 bits"));
    QCOMPARE(DepthTextFor(QImage::Format_RGB16), QStringLiteral("16 bits"));
    QCOMPARE(DepthTextFor(QImage::Format_Invalid), QStringLiteral("Unknown"));
}

void ViewerRulesTest::naturalOrder()
{
    QStringList names{"img10.png", "IMG2.png", "img1.png", "Img02b.png", "alpha.png", "img2.png"};
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return NaturalCompare(a, b) < 0; });
    QCOMPARE(names, QStringList({"alpha.png", "img1.png", "IMG2.png", "img2.png", "Img02b.png", "img10.png"}));
    QVERIFY(NaturalCompare("a", "a") == 0);
    QVERIFY(NaturalCompare("a9", "a10") < 0);
    QVERIFY(NaturalCompare("a", "a1") < 0);
}

void ViewerRulesTest::folderListGroupsByExtension()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"a.wsq", "b.jpg", "c.wsq", "d.bin", "e.png", "f10.wsq", "f9.WSQ", "g.jpeg", "notes.txt"}) {
        QFile file(dir.filePath(QLatin1StringView(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.png")));
    const QStringList extensions = BrowsedExtensions(InputExtensions(), 19);
    QStringList names;
    for (const QString &file : ListImagesInDirectory(dir.path() + u'/', extensions))
        names << QFileInfo(file).fileName();
    QCOMPARE(names, QStringList({"a.wsq", "c.wsq", "f9.WSQ", "f10.wsq", "b.jpg", "g.jpeg", "e.png"}));
    const QStringList files = ListImagesInDirectory(dir.path(), extensions);
    QCOMPARE(IndexOfFileName(files, dir.filePath(QStringLiteral("c.wsq"))), 1);
    QCOMPARE(IndexOfFileName(files, dir.filePath(QStringLiteral("d.bin"))), -1);
#ifndef Q_OS_WIN
    QCOMPARE(IndexOfFileName(files, dir.filePath(QStringLiteral("C.wsq"))), -1);
#endif
    QVERIFY(ListImagesInDirectory(dir.filePath(QStringLiteral("missing")), extensions).isEmpty());
}

void ViewerRulesTest::navigationWrapsAround()
{
    QCOMPARE(NavigationTarget(NavigationStep::Next, 3, 4), 0);
    QCOMPARE(NavigationTarget(NavigationStep::Next, 1, 4), 2);
    QCOMPARE(NavigationTarget(NavigationStep::Previous, 0, 4), 3);
    QCOMPARE(NavigationTarget(NavigationStep::First, 2, 4), 0);
    QCOMPARE(NavigationTarget(NavigationStep::Last, 0, 4), 3);
}

void ViewerRulesTest::settingsBooleansAndDefaults()
{
    QCOMPARE(ParseIniBool(QString(), true), true);
    QCOMPARE(ParseIniBool(QStringLiteral("1"), false), true);
    QCOMPARE(ParseIniBool(QStringLiteral("10"), false), true);
    QCOMPARE(ParseIniBool(QStringLiteral("true"), true), false);
    QCOMPARE(ParseIniBool(QStringLiteral("0"), true), false);

    QTemporaryDir dir;
    const ArcvaneSettings missing = ReadSettings(dir.filePath(QStringLiteral("none.ini")));
    QVERIFY(!missing.showZoomToolbar && !missing.debugArcvane && missing.inputDirectory.isEmpty());
    QVERIFY(PrepareSettingsFile(QString()).isEmpty());
    const QString nested = dir.filePath(QStringLiteral("Veltrano/Arcvane/"));
    QCOMPARE(PrepareSettingsFile(nested), dir.filePath(QStringLiteral("Veltrano/Arcvane/Arcvane.ini")));
    QVERIFY(QFileInfo(nested).isDir());
    QVERIFY(DefaultSettingsDirectory().endsWith(QStringLiteral("/Veltrano/Arcvane/")));
}

void ViewerRulesTest::settingsWriteOnlyWhatChanged()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Arcvane.ini"));

    // Nothing differs from the defaults: no file at all.
    WriteChangedSettings(file, ArcvaneSettings{});
    QVERIFY(!QFile::exists(file));

    {
        QSettings seed(file, QSettings::IniFormat);
        seed.setValue(QStringLiteral("Converter/debug_Arcvane"), QStringLiteral("1"));
        seed.setValue(QStringLiteral("Converter/include_subdirectories"), QStringLiteral("yes"));
    }
    ArcvaneSettings current;
    current.showZoomToolbar = true;
    current.inputDirectory = QStringLiteral("/data/in, prints");
    WriteChangedSettings(file, current);

    const QSettings stored(file, QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("Show/show_zoom_toolbar")).toString(), QStringLiteral("1"));
    // "yes" already reads as false, so it stays as it is.
    QCOMPARE(stored.value(QStringLiteral("Converter/include_subdirectories")).toString(), QStringLiteral("yes"));
    QVERIFY(!stored.contains(QStringLiteral("Converter/output_directory")));
    QCOMPARE(stored.value(QStringLiteral("Converter/debug_Arcvane")).toString(), QStringLiteral("1"));

    const ArcvaneSettings back = ReadSettings(file);
    QVERIFY(back.showZoomToolbar);
    QVERIFY(back.debugArcvane);
    QVERIFY(!back.includeSubdirectories);
    QCOMPARE(back.inputDirectory, current.inputDirectory);
}

QTEST_GUILESS_MAIN(ViewerRulesTest)
#include "viewer_rules_test.moc"
