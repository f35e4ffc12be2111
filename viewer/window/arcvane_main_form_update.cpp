// "Check for updates": asks the maker's server for the latest version without blocking the window,
// then says whether this one is current or offers the download page.
#include "arcvane_main_form.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>

#include "arcvane_version.h"
#include "update_check.h"

using namespace arcvane::viewer;

void ArcvaneMainForm::SetupUpdateCheck()
{
    updateChecker_ = new UpdateChecker(this);
    if (!OpenUrl)
        OpenUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    connect(updateChecker_, &UpdateChecker::finished, this, &ArcvaneMainForm::UpdateCheckFinished);
    connect(MenuCheckForWSQUpdates, &QAction::triggered, this, &ArcvaneMainForm::MenuCheckForWSQUpdatesClick);
}

void ArcvaneMainForm::MenuCheckForWSQUpdatesClick()
{
    if (updateChecker_->isRunning())
        return;
    UpdateCheckSettings settings = ReadUpdateCheckSettings(SettingsFileName);
    if (AdjustUpdateCheck)
        AdjustUpdateCheck(settings);
    updateDownloadPage_ = DownloadPageUrl(settings.baseAddress);
    // The window stays usable meanwhile; only a second check waits for this one.
    MenuCheckForWSQUpdates->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    updateChecker_->start(settings);
}

void ArcvaneMainForm::UpdateCheckFinished(const UpdateCheckOutcome &outcome)
{
    QApplication::restoreOverrideCursor();
    MenuCheckForWSQUpdates->setEnabled(true);
    if (!outcome.succeeded) {
        ShowMessage(QStringLiteral("Error: unable to get latest version information from server.\r\nReason: ") +
                    outcome.failure);
        return;
    }
    if (VersionCompare(QStringLiteral(ARCVANE_VERSION), outcome.latestVersion) >= 0) {
        MessageDlgEx(QStringLiteral("You have the latest version of \"Arcvane\"."), MsgDlgType::Information,
                     QMessageBox::Ok, this);
        return;
    }
    const QMessageBox::StandardButton answer =
        MessageDlgEx(QStringLiteral("Newer version ") + outcome.latestVersion +
                         QStringLiteral(" is available for download\r\nPress OK to download the installer"),
                     MsgDlgType::Information, QMessageBox::Ok | QMessageBox::Cancel, this);
    if (answer == QMessageBox::Ok)
        OpenUrl(updateDownloadPage_);
}
