#pragma once

#include "launcher.h"
#include "window_ops.h"

#include <QString>
#include <QStringList>

namespace boxliftpad {

// The shell's window logic. The window (or a stand-in for it) calls the
// handlers on its events; the handlers reach the window only through
// MainWindowOps and AboutViewOps, and start the converter through a
// Launcher. A ShellError raised inside a handler ends that handler and goes
// on to the window, which shows its message.
class TForm1 {
public:
    TForm1(MainWindowOps &window, AboutViewOps &aboutView, Launcher &launcher)
        : window_(window), aboutView_(aboutView), launcher_(launcher) {}

    // Directory of the shell's executable, with a trailing separator.
    QString AppDir;
    QString FileNameTable; // source, as last taken from its field
    QString FileNameHtml;  // destination, as last taken or made up
    QString FileNameIni;   // settings file, as last taken from its field

    // Window events.
    void FormCreate();
    void FormShow() {}
    void FormClose();
    void FormDestroy();
    // Files dropped on the window, full paths in drop order.
    void WMDropFiles(const QStringList &files);

    // Buttons and fields.
    void sButton1Click();
    void sButton2Click();
    void sButton3Click();
    void sFilenameEdit3Change();

    // About view.
    void sPageControl1Change();
    void sWebBrowser1NavigateComplete2();
    void SetBrowserBorder(bool Show);

    // The shell's own configuration file.
    void LoadConfig();
    void SaveConfig();

    // The converter's settings file.
    void LoadConfigDefaultIni(const QString &FNini);
    void SaveConfigDefaultIni(const QString &FNini);
    void WriteInConfig(const QString &FNini);

    // Starts a program without waiting for it; raises
    // "System Error.  Code: %d.\r\n%s%s" when it can't be started.
    void ShellExecuteMy(quintptr AWnd, const QString &AOperation, const QString &AFileName,
                        const QStringList &AParameters, const QString &ADirectory, int AShowCmd);

private:
    QString configFileName() const;
    void showMessage(const QString &text);
    void loadAboutPage();

    MainWindowOps &window_;
    AboutViewOps &aboutView_;
    Launcher &launcher_;
};

} // namespace boxliftpad
