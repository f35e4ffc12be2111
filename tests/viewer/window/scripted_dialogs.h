// The set-up of the window tests: the window's dialogs answered by the test (file and folder dialogs
// from prepared answers, message boxes recorded and answered with prepared buttons), a temporary
// settings folder, and the real window built on both.
#ifndef ARCVANE_TESTS_SCRIPTED_DIALOGS_H
#define ARCVANE_TESTS_SCRIPTED_DIALOGS_H

#include <QList>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

#include "arcvane_dialogs.h"
#include "arcvane_main_form.h"

namespace arcvane::viewer {

// A file dialog's prepared answer. Without a filter of its own it keeps the entry the dialog
// preselected, as a user who only picks a name does.
struct ScriptedAnswer {
    ScriptedAnswer(const QString &name) : fileName(name) {}
    ScriptedAnswer(const QString &name, const QString &filter) : fileName(name), selectedFilter(filter) {}
    ScriptedAnswer(const FileDialogAnswer &answer) : fileName(answer.fileName), selectedFilter(answer.selectedFilter) {}
    QString fileName;
    std::optional<QString> selectedFilter;

    FileDialogAnswer For(const FileDialogRequest &request) const
    {
        return {fileName, selectedFilter.value_or(request.selectedFilter)};
    }
};

class ScriptedDialogs final : public ArcvaneDialogs {
public:
    QList<ScriptedAnswer> openAnswers; // one per open dialog; none left: cancelled
    QList<ScriptedAnswer> saveAnswers; // one per save dialog; none left: cancelled
    QStringList folderAnswers;         // one per folder dialog; none left: cancelled
    QList<QMessageBox::StandardButton> buttons; // one per message box; none left: OK
    QList<FileDialogRequest> openRequests, saveRequests;
    QStringList folderCaptions;
    QList<MessageRequest> messages;

    FileDialogAnswer OpenFile(QWidget *, const FileDialogRequest &request) override
    {
        openRequests << request;
        return openAnswers.isEmpty() ? FileDialogAnswer{} : openAnswers.takeFirst().For(request);
    }
    FileDialogAnswer SaveFile(QWidget *, const FileDialogRequest &request) override
    {
        saveRequests << request;
        return saveAnswers.isEmpty() ? FileDialogAnswer{} : saveAnswers.takeFirst().For(request);
    }
    QString ChooseDirectory(QWidget *, const QString &caption, const QString &) override
    {
        folderCaptions << caption;
        return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
    }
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
    QString LastMessage() const { return messages.isEmpty() ? QString() : messages.constLast().text; }
};

// What every window test sets up: a temporary folder holding the settings folder, scripted dialogs,
// and the window built on both. Reset() from init(), Release() from cleanup().
class WindowFixture {
public:
    enum Showing { Shown, Hidden };

    std::unique_ptr<QTemporaryDir> folder;
    std::shared_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<ArcvaneMainForm> window; // the one Start() builds

    // A fresh folder and fresh dialogs; standard paths in test mode, so that nothing touches the
    // user's own settings.
    void Reset()
    {
        Release();
        QStandardPaths::setTestModeEnabled(true);
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        dialogs = std::make_shared<ScriptedDialogs>();
    }
    void Release()
    {
        window.reset();
        dialogs.reset();
        folder.reset();
    }

    QString File(const QString &name) const { return folder->filePath(name); }
    QString Settings() const { return File(QStringLiteral("settings/")); }

    // A window on the fixture's settings and dialogs; tests that start the program more than once
    // (to see what the settings file keeps) hold these themselves.
    std::unique_ptr<ArcvaneMainForm> NewWindow(const QStringList &arguments = {}, Showing showing = Shown) const
    {
        ArcvaneStartup startup;
        startup.arguments = arguments;
        startup.settingsDirectory = Settings();
        startup.dialogs = dialogs;
        auto made = std::make_unique<ArcvaneMainForm>(startup);
        if (showing == Shown) {
            made->show();
            if (!QTest::qWaitForWindowExposed(made.get()))
                qWarning("window not exposed");
        }
        return made;
    }
    ArcvaneMainForm &Start(Showing showing = Shown)
    {
        window = NewWindow({}, showing);
        return *window;
    }
};

} // namespace arcvane::viewer

#endif
