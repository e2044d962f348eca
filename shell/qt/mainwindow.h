#pragma once

// The shell's window: the widgets behind TForm1's window operations.

#include "Unit1.h"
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
class QPushButton;
class QTabWidget;

namespace boxliftpad {

class AboutView;
class FileNameEdit;
class HintPopup;
class UpDown;

// The window's font: Tahoma 11 pixels high (8 points) where it is
// installed, else the closest sans-serif at hand.
QFont shellFont();

// The main window. It builds the controls, hands TForm1 the window and
// about-view operations, and forwards every event to the TForm1 handler of
// the same name. An error raised in a handler is shown in an error box and
// the window stays open.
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

    TForm1 &form() { return *form_; }
    SkinManager &skins() { return skins_; }
    AboutView *aboutView() const { return about_; }
    HintPopup *hintPopup() const { return hint_; }

    // The window's context menu, with the skin submenu "Доступные стили".
    QMenu *createContextMenu(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // Each forwards to the TForm1 handler of its name.
    void sButton1Click();
    void sButton2Click();
    void sButton3Click();
    void sFilenameEdit3Change();
    void sPageControl1Change();
    void sWebBrowser1NavigateComplete2();

private:
    class Ops;
    struct Page;

    template <typename Handler>
    void run(Handler &&handler);
    void showError(const QString &message);

    QWidget *buildTopPanel();
    QWidget *buildBottomBar();
    void buildPages();
    QLabel *addLabel(Page &page, const QString &text);
    void addTextField(Page &page, const QString &label, const QString &name);
    void addNumberField(Page &page, const QString &label, const QString &name, const QString &upDownName);
    void addCheckBox(Page &page, const QString &caption, const QString &name);
    void addDropDown(Page &page, const QString &label, const QString &name);
    void registerControl(QWidget *control, const QString &name);
    void applyHints();
    void centreOnScreen();

    bool takesFiles(const QMimeData *mime) const;
    void dropFiles(const QMimeData *mime);

    std::unique_ptr<Launcher> launcher_;
    QString executablePath_;
    SkinManager skins_;
    std::unique_ptr<Ops> ops_;
    std::unique_ptr<TForm1> form_;

    QHash<QString, QWidget *> controls_;
    QHash<QString, UpDown *> upDowns_; // by the name of their field
    QList<QWidget *> tabChain_;
    int labelCount_ = 0;
    QTabWidget *pages_ = nullptr;
    AboutView *about_ = nullptr;
    HintPopup *hint_ = nullptr;
    bool acceptFiles_ = false;
    bool settingText_ = false;
    bool shown_ = false;
};

} // namespace boxliftpad
