// The About tab: the program's name and version, the fixed description, and the system block that
// is rebuilt every time the tab is opened.
#include "arcvane_main_form.h"

#include <QAction>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "system_info.h"

using namespace arcvane::viewer;

namespace {

// The maker's mark: a "V" of two strokes in a rounded square.
QPixmap DrawVeltranoLogo()
{
    QPixmap logo(64, 64);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x4e, 0x79));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    painter.setPen(QPen(QColor(0xf2, 0xf5, 0xf8), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF{QPointF(16, 17), QPointF(32, 48), QPointF(48, 17)});
    return logo;
}

// A fingerprint-like whorl of arcs over the letters WSQ.
QPixmap DrawWsqIcon()
{
    QPixmap icon(64, 64);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 2));
    for (int r = 4; r <= 22; r += 4)
        painter.drawArc(QRectF(32 - r, 26 - r, 2 * r, 2 * r * 1.2), 20 * 16, 320 * 16);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(0x1f, 0x4e, 0x79));
    painter.drawText(QRectF(0, 46, 64, 18), Qt::AlignCenter, QStringLiteral("WSQ"));
    return icon;
}

QPlainTextEdit *ReadOnlyMemo(const char *name, QWidget *parent, QPlainTextEdit::LineWrapMode wrap)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setObjectName(QLatin1StringView(name));
    memo->setReadOnly(true);
    memo->setLineWrapMode(wrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return memo;
}

} // namespace

void ArcvaneMainForm::SetupAboutTab()
{
    ArcvaneAboutLabel = new QLabel(AboutLabelText(), TabSheetAbout);
    ArcvaneAboutLabel->setObjectName(QStringLiteral("ArcvaneAboutLabel"));
    QFont title = ArcvaneAboutLabel->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.5);
    ArcvaneAboutLabel->setFont(title);

    VeltranoLogoImage = new QLabel(TabSheetAbout);
    VeltranoLogoImage->setObjectName(QStringLiteral("VeltranoLogoImage"));
    VeltranoLogoImage->setPixmap(DrawVeltranoLogo());
    WSQiconImage = new QLabel(TabSheetAbout);
    WSQiconImage->setObjectName(QStringLiteral("WSQiconImage"));
    WSQiconImage->setPixmap(DrawWsqIcon());

    // The description's paragraphs are long, so they wrap; the system block keeps its lines whole.
    AboutMemo = ReadOnlyMemo("AboutMemo", TabSheetAbout, QPlainTextEdit::WidgetWidth);
    AboutMemo->setPlainText(AboutMemoLines().join(u'\n'));
    SysInfoMemo = ReadOnlyMemo("SysInfoMemo", TabSheetAbout, QPlainTextEdit::NoWrap);
    SysInfoMemo->setMaximumHeight(SysInfoMemo->fontMetrics().lineSpacing() * 8);

    AboutOkButton = new QPushButton(QStringLiteral("Ok"), TabSheetAbout);
    AboutOkButton->setObjectName(QStringLiteral("AboutOkButton"));

    auto *heading = new QHBoxLayout;
    heading->addWidget(VeltranoLogoImage);
    heading->addWidget(ArcvaneAboutLabel, 1);
    heading->addWidget(WSQiconImage);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AboutOkButton);
    auto *layout = new QVBoxLayout(TabSheetAbout);
    layout->addLayout(heading);
    layout->addWidget(AboutMemo, 1);
    layout->addWidget(SysInfoMemo);
    layout->addLayout(buttons);

    connect(AboutButton, &QPushButton::clicked, this, &ArcvaneMainForm::AboutButtonClick);
    connect(MenuAboutArcvane, &QAction::triggered, this, &ArcvaneMainForm::MenuAboutArcvaneClick);
    connect(AboutOkButton, &QPushButton::clicked, this, &ArcvaneMainForm::AboutOkButtonClick);
}

void ArcvaneMainForm::AboutButtonClick()
{
    SysInfoMemo->setPlainText(SystemInfoLines(SettingsFileName).join(u'\n'));
    ShowToolTab(TabSheetAbout);
}

void ArcvaneMainForm::MenuAboutArcvaneClick()
{
    AboutButtonClick();
}

void ArcvaneMainForm::AboutOkButtonClick()
{
    HideToolTab(TabSheetAbout);
}
