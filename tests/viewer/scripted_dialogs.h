// The window's dialogs answered by a test: file dialogs from prepared answers, message boxes recorded
// and answered with prepared buttons.
#ifndef ARCVANE_TESTS_SCRIPTED_DIALOGS_H
#define ARCVANE_TESTS_SCRIPTED_DIALOGS_H

#include <QList>
#include <QStringList>

#include "arcvane_dialogs.h"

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

} // namespace arcvane::viewer

#endif
