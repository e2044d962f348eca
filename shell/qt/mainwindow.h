#pragma once

// The shell's window: the widgets behind the controller's window operations.

#include "settings_table.h"
#include "shell_controller.h"
#include "launcher.h"
#include "skins.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <memory>

class QComboBox;
class QGridLayout;
class QLabel;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QShortcut;
class QStackedWidget;
class QTabWidget;
class QTextBrowser;
class QToolButton;

namespace boxliftpad {

class AboutView;
class FileNameEdit;
class HintPopup;
class UpDown;

// The window's font: Tahoma 11 pixels high (8 points) where it is
// installed, else the closest sans-serif at hand.
QFont shellFont();

// The main window. It builds the controls (the twenty settings from their
// table), hands the controller the window and about-view operations, and
// passes every event on to it. An error raised there is shown in an error
// box and the window stays open.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 400;
    static constexpr int kMinWidth = 600;

    // Without a launcher the converter is started on the desktop; without an
    // executable path the running program's own is used.
    explicit MainWindow(std::unique_ptr<Launcher> launcher = nullptr,
                        const QString &executablePath = QString(), QWidget *parent = nullptr);
    ~MainWindow() override;

    ShellController &controller() { return *controller_; }
    SkinManager &skins() { return skins_; }
    AboutView *aboutView() const { return about_; }
    // The page that shows the last conversion's result.
    QWidget *resultPage() const { return resultPage_; }
    HintPopup *hintPopup() const { return hint_; }

    // The window's context menu, with the skin submenu "Доступные стили".
    QMenu *createContextMenu(QWidget *parent);

protected:
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void settingsFileEdited();
    void pageChanged(int index);

private:
    class Ops;
    struct Page;

    template <typename Handler>
    void run(Handler &&handler);
    void showError(const QString &message);

    QWidget *buildTopPanel();
    QWidget *buildBottomBar();
    void buildPages();
    void addSetting(Page &page, const SettingRow &setting);
    QLabel *addLabel(Page &page, const QString &text, const QString &controlName);
    void addTextField(Page &page, const QString &label, const QString &name);
    void addNumberField(Page &page, const QString &label, const QString &name);
    void addCheckBox(Page &page, const QString &caption, const QString &name);
    void addDropDown(Page &page, const QString &label, const QString &name);
    void addRunOptions(Page &page);
    QWidget *buildResultPage();
    QWidget *buildFailurePage();
    void registerControl(QWidget *control, const QString &name);
    void applyHints();
    void centreOnScreen();
    // Shows the last outcome's kind in the colour and icon of the status
    // line.
    void paintOutcome();
    // Ctrl+Home and Ctrl+End in the result view: its start or its end.
    void scrollResult(bool toEnd);

    bool takesFiles(const QMimeData *mime) const;
    void dropFiles(const QMimeData *mime);
    // Text (not files) dropped on the window outside its text fields.
    bool takesText(const QMimeData *mime) const;
    void dropText(const QMimeData *mime);

    std::unique_ptr<Launcher> launcher_;
    QString executablePath_;
    SkinManager skins_;
    std::unique_ptr<Ops> ops_;
    std::unique_ptr<ShellController> controller_;

    QHash<QString, QWidget *> controls_;
    QHash<QString, UpDown *> upDowns_; // by the name of their field
    QList<QWidget *> tabChain_;
    QTabWidget *pages_ = nullptr;
    AboutView *about_ = nullptr;
    HintPopup *hint_ = nullptr;
    QWidget *resultPage_ = nullptr;
    QLabel *status_ = nullptr;
    QLabel *notice_ = nullptr;
    QLabel *previewNote_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QShortcut *escape_ = nullptr;
    QStackedWidget *resultViews_ = nullptr;
    QTextBrowser *htmlView_ = nullptr;
    QPlainTextEdit *textView_ = nullptr;
    QString outcomeText_;
    QString outcomeDetails_;
    OutcomeKind outcomeKind_ = OutcomeKind::Neutral;
    QLabel *statusIcon_ = nullptr;
    // A failure without a result: its summary, and the converter's own
    // words folded under "Подробности".
    QWidget *failurePage_ = nullptr;
    QLabel *failureText_ = nullptr;
    QToolButton *detailsToggle_ = nullptr;
    QPlainTextEdit *detailsView_ = nullptr;
    bool acceptFiles_ = false;
    bool settingText_ = false;
};

} // namespace boxliftpad
