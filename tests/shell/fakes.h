/*
 * Test doubles for the shell's window, about view and converter launcher that record each call in
 * public fields and answer with values the test sets in advance. FakeWindow keeps controls in text
 * and check maps, and its setText calls back into the linked controller when the settings-file or
 * source-file text really changes, so a test links controller before editing fields and must allow
 * for handlers running inside setText. FakeAboutView finishes a navigation only when finishLoading
 * is called, which a test can wire into FakeWindow's onProcessEvents hook. FakeLauncher answers
 * every request with one preset result.
 */
#pragma once

// Stand-ins for the window, the about view and the converter launcher, so the
// shell's logic runs without a display.

#include "settings_table.h"
#include "shell_controller.h"
#include "shell_error.h"
#include "texts.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace boxliftpad::testing {

// Reads of a control absent from texts or checks give an empty text or Unset, so a test seeds only
// the controls it cares about.
class FakeWindow : public MainWindowOps {
public:
    // Each Number setting starts as the text "0" and each Flag as Unset; settings of any other
    // kind get no entry.
    FakeWindow()
    {
        // The controls as they are when the window opens.
        for (const SettingRow &setting : conversionSettings()) {
            if (setting.kind == SettingKind::Number)
                texts[setting.key] = QStringLiteral("0");
            if (setting.kind == SettingKind::Flag)
                checks[setting.key] = CheckState::Unset;
        }
    }

    // The controller whose change handler the settings-file field fires.
    ShellController *controller = nullptr;

    QMap<QString, QString> texts;
    QMap<QString, CheckState> checks;
    FieldColor color = FieldColor::Normal;
    // Kept in the order shown; warnings land here as well.
    std::vector<std::pair<QString, QString>> messages; // text, caption
    int windowWidth = 600;
    QString skin;
    QString skinDir;
    QString exePath;
    bool acceptDrops = false;
    int eventRounds = 0;
    // Runs after eventRounds is bumped, so the hook sees the count that includes the current
    // round.
    std::function<void()> onProcessEvents;
    // Characters the file-name fields refuse when the program sets them.
    QString refusedInFileNames;

    QString text(const QString &control) const override { return texts.value(control); }

    void setText(const QString &control, const QString &value) override
    {
        // Only the three file-name fields are checked, and the throw comes before anything is
        // stored, so a refused value leaves the old text and fires no handler.
        const bool fileNameField = control == controls::kSourceFile || control == controls::kDestinationFile
                                   || control == controls::kSettingsFile;
        if (fileNameField) {
            for (QChar c : value)
                if (refusedInFileNames.contains(c))
                    throw ShellError(texts::kInvalidFileName);
        }
        // Compared before storing, so setting a field to the text it already has fires no handler,
        // and a handler that writes the same value back does not call itself again.
        const bool changed = texts.value(control) != value;
        texts[control] = value;
        // The handler runs after the new text is stored, so it reads the new value through text();
        // with no controller linked nothing fires.
        if (changed && control == controls::kSettingsFile && controller)
            controller->settingsFileChanged();
        if (changed && control == controls::kSourceFile && controller)
            controller->sourceFileChanged();
    }

    // Stores the decimal form, so setNumber(c, -5) leaves "-5"; it skips the file-name check and
    // never fires a change handler.
    void setNumber(const QString &control, qint64 value) override { texts[control] = QString::number(value); }

    CheckState checkState(const QString &control) const override
    {
        return checks.value(control, CheckState::Unset);
    }
    void setChecked(const QString &control, bool on) override
    {
        // After this call a control is Checked or Unchecked; Unset comes only from the
        // constructor's seeding or a missing key.
        checks[control] = on ? CheckState::Checked : CheckState::Unchecked;
    }

    void setSettingsFieldColor(FieldColor c) override { color = c; }

    void showMessage(const QString &text, const QString &caption) override { messages.emplace_back(text, caption); }
    // Warnings go among the messages too; this counts them.
    int warnings = 0;
    void showWarning(const QString &text, const QString &caption) override
    {
        ++warnings;
        messages.emplace_back(text, caption);
    }

    int width() const override { return windowWidth; }
    void setWidth(int w) override { windowWidth = w; }
    // With windowWidth, the fake window starts at 600 by 400.
    int windowHeight = 400;
    int height() const override { return windowHeight; }
    void setHeight(int h) override { windowHeight = h; }
    int firstStartSizes = 0;
    // Only counts calls; width and height stay as they are.
    void useFirstStartSize() override { ++firstStartSizes; }
    QString skinName() const override { return skin; }
    void setSkinName(const QString &name) override { skin = name; }
    QString skinDirectory() const override { return skinDir; }
    void setSkinDirectory(const QString &dir) override { skinDir = dir; }

    void processEvents() override
    {
        ++eventRounds;
        if (onProcessEvents)
            onProcessEvents();
    }

    QString executablePath() const override { return exePath; }
    void setAcceptDrops(bool accept) override { acceptDrops = accept; }

    // The result page and the clipboard.
    bool running = false;
    std::vector<int> progress;
    QString outcome;
    QString outcomeDetails;
    std::vector<ResultView> results;
    QString clipboard;
    QString copiedHtml;
    QString copiedText;
    QStringList opened;
    // openFile records each file whatever it returns, and returns this flag.
    bool openSucceeds = true;

    void showRunning(bool on) override { running = on; }
    void showProgress(int percent) override { progress.push_back(percent); }
    OutcomeKind outcomeKind = OutcomeKind::Neutral;
    void showOutcome(const QString &text, const QString &details, OutcomeKind kind) override
    {
        outcome = text;
        outcomeDetails = details;
        outcomeKind = kind;
    }
    void showResult(const ResultView &result) override { results.push_back(result); }
    QString clipboardText() const override { return clipboard; }
    void copyToClipboard(const QString &html, const QString &text) override
    {
        copiedHtml = html;
        copiedText = text;
    }
    bool openFile(const QString &file) override
    {
        opened.append(file);
        return openSucceeds;
    }

    // Questions asked, and the answers given in turn; with none left, the
    // first answer (the default button).
    std::vector<std::pair<QString, QStringList>> questions;
    // Taken from the front one per ask, so {2, 1} answers the first question with 2 and the second
    // with 1.
    std::vector<int> answers;
    QString title;
    bool unsaved = false;
    QMap<QString, QString> invalid; // control, why
    QStringList notices;
    int resultFocused = 0;

    int ask(const QString &text, const QStringList &choices) override
    {
        questions.emplace_back(text, choices);
        // When the queued answers run out, every further question gets 0.
        if (answers.empty())
            return 0;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    void setTitle(const QString &t) override { title = t; }
    void showUnsaved(bool on) override { unsaved = on; }
    // An empty reason clears the mark, so invalid holds only the controls flagged now; unused
    // below follows the same rule.
    void markInvalid(const QString &control, const QString &why) override
    {
        if (why.isEmpty())
            invalid.remove(control);
        else
            invalid[control] = why;
    }
    void showNotice(const QString &text) override { notices.append(text); }
    QMap<QString, QString> unused; // control, why
    void showSettingUnused(const QString &control, const QString &why) override
    {
        if (why.isEmpty())
            unused.remove(control);
        else
            unused[control] = why;
    }
    void focusResult() override { ++resultFocused; }
};

// navigate only starts a load; the view claims to be loaded, with a document and an HTML body,
// once finishLoading runs.
class FakeAboutView : public AboutViewOps {
public:
    bool loading = false;
    bool loaded = false;
    bool document = false;
    bool htmlBody = false;
    QStringList navigations;
    QStringList borderStyles;
    int activations = 0;
    bool released = false;

    void navigate(const QString &address) override
    {
        navigations.append(address);
        loading = true;
        // A new navigation clears an earlier finished load, so isLoaded is false until the next
        // finishLoading.
        loaded = false;
    }
    // What processing window events does to a loading view.
    void finishLoading()
    {
        // With no navigation pending, finishLoading changes nothing, so calling it before navigate
        // or twice is harmless.
        if (loading) {
            loading = false;
            loaded = document = htmlBody = true;
        }
    }
    bool isLoaded() const override { return loaded; }
    bool hasDocument() const override { return document; }
    bool hasHtmlBody() const override { return htmlBody; }
    void setBodyBorderStyle(const QString &style) override { borderStyles.append(style); }
    void activateInPlace() override { ++activations; }
    void release() override { released = true; }
};

class FakeLauncher : public Launcher {
public:
    std::vector<LaunchRequest> requests;
    LaunchResult result;

    // Every request is recorded and gets the same result, whatever it asks for.
    LaunchResult execute(const LaunchRequest &request) override
    {
        requests.push_back(request);
        return result;
    }

    // What a run inside the window starts; empty: nothing found.
    QString converterPath;
    QStringList searchedFolders;
    // Ignores the name it is given and overwrites searched with searchedFolders; an empty
    // converterPath means nothing was found.
    QString locate(const QString &, QStringList &searched) const override
    {
        searched = searchedFolders;
        return converterPath;
    }
};

} // namespace boxliftpad::testing
