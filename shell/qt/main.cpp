// boxliftpad: the window in which the user sets up and starts the converter.

#include "filesys.h"
#include "launcher.h"
#include "mainwindow.h"
#include "texts.h"
#include "translation.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTabWidget>
#include <QTextStream>

#include <cstdio>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char kVersion[] = "1.0.0.0";

// --help and --version answer before Qt is started: they need no display,
// and a terminal without one would otherwise see Qt abort.
bool answeredWithoutWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("Использование: boxliftpad [параметры Qt] [--screenshots КАТАЛОГ]\n"
                       "\n"
                       "Окно, в котором задаются настройки конвертера boxlift и запускается\n"
                       "конвертирование таблиц, нарисованных псевдографикой.\n"
                       "\n"
                       "  --screenshots КАТАЛОГ  сохранить снимки страниц окна в КАТАЛОГ и выйти\n"
                       "  -h, --help             показать эту справку и выйти\n"
                       "  --version              показать версию и выйти\n",
                       stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("boxliftpad %s\n", kVersion);
            return true;
        }
    }
    return false;
}

// A table as a terminal program draws it, for the result page's picture.
const QString kSampleTable = u"╒════════╤════════════╤══════╕\n"
                             u"│ Город  │ Население  │ Год  │\n"
                             u"╞════════╪════════════╪══════╡\n"
                             u"│ Москва │ 13 010 112 │ 2021 │\n"
                             u"├────────┼────────────┼──────┤\n"
                             u"│ Казань │ 1 308 660  │ 2021 │\n"
                             u"├────────┼────────────┴──────┤\n"
                             u"│ Тверь  │ нет данных        │\n"
                             u"╘════════╧═══════════════════╛\n"_s;

// Saves a picture of each page of the window as page1.png, page2.png, ...
// in the directory; used to show the window in the documentation. The
// result page shows a sample table converted, when the converter and the
// settings file are at hand (a message box would stop the pictures).
bool saveScreenshots(boxliftpad::MainWindow &window, const QString &directory)
{
    auto *pages = window.findChild<QTabWidget *>(u"pages"_s);
    if (!pages || !QDir().mkpath(directory))
        return false;
    boxliftpad::ShellController &controller = window.controller();
    const boxliftpad::DesktopLauncher launcher(QCoreApplication::applicationDirPath());
    if (!launcher.findProgram(boxliftpad::texts::kConverterFileName).isEmpty()
        && boxliftpad::fileExists(controller.settingsFile)) {
        controller.convertText(kSampleTable);
        controller.waitForConversion(10000);
        QApplication::processEvents();
    }
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        QApplication::processEvents();
        const QString file = QDir(directory).filePath(u"page%1.png"_s.arg(i + 1));
        if (!window.grab().save(file))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (answeredWithoutWindow(argc, argv))
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"boxliftpad"_s);
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QApplication::setDesktopFileName(u"boxliftpad"_s);
    QApplication::setFont(boxliftpad::shellFont());
    // The window is in Russian, so Qt's own texts are too, whatever the
    // locale; without the translation they stay in English.
    boxliftpad::installQtTranslation(app);
    const QIcon icon(u":/boxliftpad.svg"_s);
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);

    QString screenshotDir;
    const QStringList args = QApplication::arguments();
    const qsizetype option = args.indexOf(u"--screenshots"_s);
    if (option > 0 && option + 1 < args.size())
        screenshotDir = args[option + 1];

    boxliftpad::MainWindow window;
    window.show();
    if (!screenshotDir.isEmpty()) {
        // Pictures only: the window goes without touching the configuration.
        QApplication::processEvents();
        const bool saved = saveScreenshots(window, screenshotDir);
        if (!saved)
            QTextStream(stderr) << "boxliftpad: cannot save screenshots in " << screenshotDir << '\n';
        return saved ? 0 : 1;
    }
    return QApplication::exec();
}
