#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace boxliftpad {

// State of a three-state check box. Every box starts unset (shown greyed);
// the user can only toggle it between checked and unchecked.
enum class CheckState { Unset, Unchecked, Checked };

// Background of the settings-file field.
enum class FieldColor { Normal, MissingFile };
// RGB(255, 221, 221), the colour of a settings-file field naming no file.
inline constexpr quint32 kMissingFileRgb = 0xFFDDDD;

// Object names of the three file-name fields. Each conversion setting's
// control is named by its settings-file key (settings_table.h).
namespace controls {
inline const QString kSourceFile = QStringLiteral("sourceFile");
inline const QString kDestinationFile = QStringLiteral("destinationFile");
inline const QString kSettingsFile = QStringLiteral("settingsFile");
} // namespace controls

// How the line about the last conversion looks.
enum class OutcomeKind {
    Neutral, // nothing said yet, a run going on, or one cancelled
    Success,
    Failure, // with an error icon and colour; with no result, it fills the result page
};

// What the result page shows: the converter's output, decoded.
struct ResultView {
    QString text;
    bool html = false; // rendered as a table; otherwise shown as text
    QString fileName;  // the file that holds the whole result; empty for a pasted table shown whole
    bool shortened = false; // only the first rows are shown
    qint64 size = 0;        // bytes of the whole result
    QString note;           // what is shown of how much, and where the rest is
};

// The window operations the shell's logic needs. The real window implements
// them with widgets; the logic never touches a widget any other way.
//
// Controls are addressed by their object names. Setting a file-name field's
// text to a text it does not already hold fires that field's change event
// (for the settings-file field, ShellController::settingsFileChanged) before
// the call returns; a text the field refuses raises
// ShellError(texts::kInvalidFileName).
class MainWindowOps {
public:
    virtual ~MainWindowOps() = default;

    // Text of a text, number or file-name field or of the drop-down.
    virtual QString text(const QString &control) const = 0;
    // Sets the text of a text or file-name field or of the drop-down.
    virtual void setText(const QString &control, const QString &text) = 0;
    // Sets a number field's number; the field then shows it in decimal.
    virtual void setNumber(const QString &control, qint64 value) = 0;

    virtual CheckState checkState(const QString &control) const = 0;
    virtual void setChecked(const QString &control, bool checked) = 0;

    virtual void setSettingsFieldColor(FieldColor color) = 0;

    // A modal box with the text and caption, one OK button and no icon;
    // returns when the user has closed it.
    virtual void showMessage(const QString &text, const QString &caption) = 0;
    // The same with a warning icon: something stops what the user asked for.
    virtual void showWarning(const QString &text, const QString &caption) = 0;

    virtual int width() const = 0;
    virtual void setWidth(int width) = 0;
    virtual int height() const = 0;
    virtual void setHeight(int height) = 0;

    // The size of a first start, with no size remembered: two thirds of the
    // screen's height, and a width to go with it.
    virtual void useFirstStartSize() = 0;

    virtual QString skinName() const = 0;
    virtual void setSkinName(const QString &name) = 0;
    virtual QString skinDirectory() const = 0;
    virtual void setSkinDirectory(const QString &dir) = 0;

    // Handles the window events that are waiting, then returns.
    virtual void processEvents() = 0;

    // Full path of the shell's own executable.
    virtual QString executablePath() const = 0;

    // Whether files dropped on the window reach ShellController::filesDropped.
    virtual void setAcceptDrops(bool accept) = 0;

    // A conversion inside the window: while it runs, the progress bar and
    // the cancel button show, and converting or pasting again waits.
    virtual void showRunning(bool running) = 0;
    virtual void showProgress(int percent) = 0;
    // How the last conversion ended: a Russian sentence and the converter's
    // own words. A failure's sentence leads the result page when there is
    // no result, its details folded under it.
    virtual void showOutcome(const QString &text, const QString &details, OutcomeKind kind) = 0;
    // Puts a result on the result page and shows that page; an empty text
    // clears the page.
    virtual void showResult(const ResultView &result) = 0;

    // The clipboard's plain text.
    virtual QString clipboardText() const = 0;
    // Puts the text on the clipboard; with html, as rich text besides.
    virtual void copyToClipboard(const QString &html, const QString &text) = 0;
    // Opens a file in the desktop's program for it; false when none opened.
    virtual bool openFile(const QString &file) = 0;

    // A modal question with one button per answer, the first the default;
    // returns the index of the answer, or -1 when the box was closed
    // without one (Escape), which counts as the last, cancelling answer.
    virtual int ask(const QString &text, const QStringList &answers) = 0;
    // The window's title.
    virtual void setTitle(const QString &title) = 0;
    // Marks the save button while the settings on the pages differ from
    // those in the settings file.
    virtual void showUnsaved(bool unsaved) = 0;
    // Greys a setting's control, with its label, when the chosen format does
    // not use it, adding why to its hint; an empty why makes it usable again.
    virtual void showSettingUnused(const QString &control, const QString &why) = 0;
    // Marks a setting's field whose text the settings file cannot take, or
    // clears the mark; the text says why.
    virtual void markInvalid(const QString &control, const QString &why) = 0;
    // A short note that something the user asked for has been done (saved,
    // copied); it needs no answer.
    virtual void showNotice(const QString &text) = 0;
    // Gives the keyboard to the result view.
    virtual void focusResult() = 0;
};

// The about view on the fifth page. It loads a page in the background: a
// navigation completes while the window processes its events.
class AboutViewOps {
public:
    virtual ~AboutViewOps() = default;

    virtual void navigate(const QString &address) = 0;
    // Whether the last navigation has loaded its page.
    virtual bool isLoaded() const = 0;
    virtual bool hasDocument() const = 0;
    // Whether the view holds an HTML document that has a body.
    virtual bool hasHtmlBody() const = 0;
    // Sets the border style of the body's style; the empty text restores the
    // default border.
    virtual void setBodyBorderStyle(const QString &style) = 0;
    // Activates the view's user interface in place, within the window's
    // client area.
    virtual void activateInPlace() = 0;
    // Lets go of the view before the window goes.
    virtual void release() = 0;
};

} // namespace boxliftpad
