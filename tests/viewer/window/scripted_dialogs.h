// The window's dialogs answered by a test: file dialogs from prepared answers, message boxes recorded
// and answered with prepared buttons.
#ifndef ARCVANE_TESTS_SCRIPTED_DIALOGS_H
#define ARCVANE_TESTS_SCRIPTED_DIALOGS_H

#include <QList>
#include <QStringList>

#include <memory>

#include "arcvane_dialogs.h"
#include "arcvane_main_form.h"

namespace arcvane::viewer {

class ScriptedDialogs final : public ArcvaneDialogs {
public:
    QList<FileDialogAnswer> openAnswers; // one per open dialog; none left: cancelled
    QList<FileDialogAnswer> saveAnswers; // one per save dialog; none left: cancelled
    QList<QMessageBox::StandardButton> buttons; // one per message box; none left: OK
    QList<FileDialogRequest> openRequests, saveRequests;
    QList<MessageRequest> messages;

    FileDialogAnswer OpenFile(QWidget *, const FileDialogRequest &request) override
    {
        openRequests << request;
        return openAnswers.isEmpty() ? FileDialogAnswer{} : openAnswers.takeFirst();
    }
    FileDialogAnswer SaveFile(QWidget *, const FileDialogRequest &request) override
    {
        saveRequests << request;
        return saveAnswers.isEmpty() ? FileDialogAnswer{} : saveAnswers.takeFirst();
    }
    QString ChooseDirectory(QWidget *, const QString &, const QString &) override { return {}; }
    QMessageBox::StandardButton Message(QWidget *, const MessageRequest &request) override
    {
        messages << request;
        return buttons.isEmpty() ? QMessageBox::Ok : buttons.takeFirst();
    }
    QStringList texts() const
    {
        QStringList all;
        for (const MessageRequest &m : messages)
            all << m.text;
        return all;
    }
};

// A shown main window whose dialogs `dialogs` answers and whose settings live in `settingsDirectory`.
inline std::unique_ptr<ArcvaneMainForm> ScriptedWindow(const std::shared_ptr<ScriptedDialogs> &dialogs,
                                                       const QString &settingsDirectory)
{
    ArcvaneStartup startup;
    startup.settingsDirectory = settingsDirectory;
    startup.dialogs = dialogs;
    auto window = std::make_unique<ArcvaneMainForm>(startup);
    window->show();
    return window;
}

} // namespace arcvane::viewer

#endif
