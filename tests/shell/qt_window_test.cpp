// The real window, driven through its widgets on the offscreen platform.

#include "aboutview.h"
#include "conversion.h"
#include "fields.h"
#include "hints.h"
#include "mainwindow.h"
#include "question_answerer.h"
#include "settings_table.h"
#include "skins.h"
#include "window_ops.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using boxliftpad::MainWindow;
using boxliftpad::SettingKind;
using boxliftpad::SettingRow;
namespace controls = boxliftpad::controls;

namespace {

// Launcher that hands back the one LaunchResult given at construction for every execute call,
// whatever the request, and answers every locate call with the public converter path. open()
// builds one per window, so each test decides in advance how a launched run ends and which program
// a conversion inside the window starts.
class FakeLauncher : public boxliftpad::Launcher {
public:
    explicit FakeLauncher(boxliftpad::LaunchResult result) : result_(std::move(result)) {}
    boxliftpad::LaunchResult execute(const boxliftpad::LaunchRequest &) override { return result_; }
    QString locate(const QString &, QStringList &) const override { return converter; }

    QString converter; // what a conversion inside the window runs

private:
    // Copied out on every execute call, so every launched run in one window ends with the same
    // outcome, error code and error text.
    boxliftpad::LaunchResult result_;
};

// Answers every modal message box with OK while it lives, noting each.
class BoxWatcher {
public:
    // One noted box. Caption, text, icon and buttons are read before the box is closed, so a test
    // can check the kind of message as well as its words.
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    QList<Seen> seen;

    // A modal box runs its own event loop, so this 5 ms timer still fires while the click that
    // opened the box has not yet returned. Each tick answers whichever box is on top. When the
    // watcher goes out of scope its timer is destroyed with it, so boxes that come up after the
    // enclosing block are neither answered nor noted.
    BoxWatcher()
    {
        timer_.callOnTimeout([this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (!box->button(QMessageBox::Ok))
                return; // a question, answered by QuestionAnswerer
            // Noted before the click, because after the click the box may already be gone.
            seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};

// QVERIFY in this void helper records the failure and returns from the helper only; the calling
// test goes on from the next line.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing or unreadable file gives an empty array, so a comparison with expected bytes fails
// instead of stopping the run.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Drags files onto the widget and drops them there; true when both the
// entry and the drop were taken.
bool dropUrls(QWidget *where, const QList<QUrl> &urls)
{
    // Both events carry the same mime data at the same point (5, 5), in the order a real drag
    // delivers them. A widget that refuses the entry would never get the drop in a real drag, so
    // both acceptances must hold.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(where, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(where, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

// The twenty settings' controls, named by their keys, in tab order.
QStringList settingControls()
{
    // Keys come out in the order conversionSettings lists them. tabOrderRunsDownThePages takes
    // that order as the expected focus order, so reordering the table changes what Tab must visit.
    QStringList names;
    for (const SettingRow &setting : boxliftpad::conversionSettings())
        names.append(setting.key);
    return names;
}

// Same walk as settingControls but keeps only rows of one kind; for example, SettingKind::Flag
// yields the keys of the check boxes.
QStringList settingsOfKind(SettingKind kind)
{
    QStringList names;
    for (const SettingRow &setting : boxliftpad::conversionSettings())
        if (setting.kind == kind)
            names.append(setting.key);
    return names;
}

// Object names of the three main buttons, used both for lookups and in the expected tab order.
const QString kConvert = u"convert"_s;
const QString kSave = u"saveSettings"_s;
const QString kRestore = u"restoreDefaults"_s;

} // namespace

// Each private slot is one test against a freshly built MainWindow. init and cleanup give every
// test its own temporary folder; through the program path that open() passes, the window finds
// default.ini, boxliftpad.cfg and the Skins folder in that folder.
class WindowTest : public QObject {
    Q_OBJECT

private:
    // Replaced by init before each test, so files written by one test never reach the next.
    std::unique_ptr<QTemporaryDir> appDir_;
    // Lives as long as the test object, and its asked list grows across tests. A test therefore
    // counts only the questions added after it noted the list's size.
    QuestionAnswerer questions_;

    // For example, appPath("default.ini") is the settings file the window reads at start.
    QString appPath(const QString &name) const { return appDir_->filePath(name); }

    // A window whose settings file is missing and cannot be made at start,
    // as in a read-only folder: a folder stands in its place.
    std::unique_ptr<MainWindow> openWithoutSettings()
    {
        // A folder named default.ini can neither be read as settings nor be replaced by a new
        // file, which is the case the tests need.
        QDir(appDir_->path()).mkdir(u"default.ini"_s);
        return open();
    }

    std::unique_ptr<MainWindow> open(boxliftpad::LaunchResult launch = {}, const QString &converter = {})
    {
        // The launcher is moved into the window, which owns it from then on; the test keeps no
        // pointer to it.
        auto launcher = std::make_unique<FakeLauncher>(launch);
        launcher->converter = converter;
        // The program path names boxliftpad inside the temporary folder, so settings, window
        // config and skins are all looked up beside it.
        return std::make_unique<MainWindow>(std::move(launcher), appPath(u"boxliftpad"_s));
    }

    // A window whose conversions run a stand-in converter: it wraps its
    // standard input in a table cell, or, as "slow", waits to be stopped.
    std::unique_ptr<MainWindow> openWithConverter()
    {
        // Written before the window is built, so these values are loaded at start; the lines end
        // in CRLF, as in the tests' other ini files.
        writeFile(appPath(u"default.ini"_s), "UpTH=1\r\nRecode=3\r\n");
        const QString converter = appPath(u"fake-boxlift"_s);
        // The script writes progress to standard error, and the carriage return lets "Pass 1...
        // OK." overwrite the first "Pass 1... ". With BOXLIFT_FAKE_MODE=slow it becomes a 30 s
        // sleep; with notable it prints an error and exits with code 8. Otherwise it copies
        // standard input into the first cell of a table whose second cell spans two columns.
        writeFile(converter, "#!/bin/sh\n"
                             "printf 'Pass 1... \\rPass 1... OK.\\n' >&2\n"
                             "case \"$BOXLIFT_FAKE_MODE\" in slow) exec sleep 30 ;;\n"
                             "  notable) printf 'Pass 3... Error: table not found!\\n' >&2; exit 8 ;; esac\n"
                             "printf '<table><tr><td>'; cat; printf '</td><td colspan=\"2\">x</td></tr></table>'\n");
        // Without the owner execute bit the script could not be started as a program.
        QFile::setPermissions(converter, QFile::permissions(converter) | QFileDevice::ExeOwner);
        return open({}, converter);
    }

    static void waitWhileRunning(MainWindow &window)
    {
        // QTRY polls while processing events, so the conversion's finishing signals are handled.
        // After 20000 ms without a finish the test fails.
        QTRY_VERIFY_WITH_TIMEOUT(!window.controller().conversionRunning(), 20000);
    }

    template <typename T = QWidget>
    static T *control(MainWindow &window, const QString &name)
    {
        // Searches every descendant by object name. A name that is not found is warned about and
        // comes back as null, which the QVERIFY2(widget, …) checks rely on.
        T *widget = window.findChild<T *>(name);
        if (!widget)
            qWarning("no control %s", qPrintable(name));
        return widget;
    }

    static QString text(MainWindow &window, const QString &name)
    {
        // Combo boxes give their current text, editable ones such as Recode included; every other
        // name is read as a QLineEdit.
        if (auto *box = window.findChild<QComboBox *>(name))
            return box->currentText();
        return control<QLineEdit>(window, name)->text();
    }

private slots:
    // A fresh folder for each test, created before the test's window.
    void init() { appDir_ = std::make_unique<QTemporaryDir>(); }
    // Destroying the QTemporaryDir removes the folder and everything the test wrote in it.
    void cleanup() { appDir_.reset(); }

    void windowShapeAndSizeLimits()
    {
        auto window = open();
        QCOMPARE(window->windowTitle(), u"Конвертор псевдографических таблиц в html-формат"_s);
        // It grows both ways and can be maximised; 600 x 400 is the least.
        QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(window->minimumHeight(), 400);
        QCOMPARE(window->minimumWidth(), 600);
        // A first start: two thirds of the screen's height, centred.
        const QRect area = window->screen()->availableGeometry();
        // On an available height of 900 the first start opens 600 high. On 540, two thirds would
        // be 360, so the minimum of 400 applies.
        QCOMPARE(window->height(), std::max(400, area.height() * 2 / 3));
        QVERIFY(window->width() >= 600 && window->width() <= area.width());
        // The centre may be 1 px off, because an odd leftover width cannot be split evenly on both
        // sides.
        QVERIFY(std::abs(window->geometry().center().x() - area.center().x()) <= 1);
        // 300 is below the minimum width, so the width becomes 600 and the height of 700 is kept;
        // 900 x 100 likewise becomes 900 x 400.
        window->resize(300, 700);
        QCOMPARE(window->size(), QSize(600, 700));
        window->resize(900, 100);
        QCOMPARE(window->size(), QSize(900, 400));

        // Shown at the least size, so the fixed heights and widths below are measured in a window
        // that has been laid out.
        window->resize(600, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // These pixel sizes hold for the 11 px Tahoma font set on the window.
        QCOMPARE(window->font().pixelSize(), 11);
        QVERIFY(window->font().families().startsWith(u"Tahoma"_s));
        QCOMPARE(control(*window, u"filePanel"_s)->height(), 127);
        QCOMPARE(control(*window, u"buttonBar"_s)->height(), 28);
        for (const QString &name : {kConvert, kSave, kRestore})
            QCOMPARE(control(*window, name)->width(), 244);
        QVERIFY(control(*window, kConvert)->font().bold());
        // The fields stretch with the window.
        const int narrow = control(*window, controls::kSettingsFile)->width();
        window->resize(800, 400);
        QApplication::processEvents();
        // All 200 extra pixels of width go to the settings file field.
        QCOMPARE(control(*window, controls::kSettingsFile)->width(), narrow + 200);
        // The extra height goes to the pages and the result view in them;
        // the bottom bar stays below the pages' frame at every size.
        auto *pages = control<QTabWidget>(*window, u"pages"_s);
        // Index 5 is the result page, which holds resultText.
        pages->setCurrentIndex(5);
        QWidget *result = control(*window, u"resultText"_s);
        QApplication::processEvents();
        const int resultHeight = result->height();
        for (const QSize size : {QSize(600, 400), QSize(800, 700), QSize(1280, 1000)}) {
            window->resize(size);
            QApplication::processEvents();
            QVERIFY(pages->geometry().bottom() < control(*window, u"buttonBar"_s)->geometry().top());
            QVERIFY(control(*window, u"buttonBar"_s)->geometry().bottom() <= window->height());
            // From 400 to 700 high, all 300 extra pixels land in the result view. The other sizes
            // check only that the pages end above the bar and the bar stays inside the window.
            if (size.height() == 700)
                QCOMPARE(result->height(), resultHeight + 300);
        }
        window->close();
    }

    void everySettingHasItsControlLabelAndHintOnItsPage()
    {
        auto window = open();
        auto *pages = control<QTabWidget>(*window, u"pages"_s);
        QCOMPARE(pages->count(), 6);
        QCOMPARE(pages->currentIndex(), 0);
        // Every page has an Alt letter, no two the same, none a button's.
        QSet<QChar> letters;
        // Takes the letter after the first '&' and lowers it, so Alt letters compare without
        // regard to case. A caption with no '&', or one ending in '&', gives a null QChar.
        const auto letterOf = [](const QString &caption) {
            const qsizetype at = caption.indexOf(u'&');
            return at >= 0 && at + 1 < caption.size() ? caption[at + 1].toLower() : QChar();
        };
        for (int i = 0; i < pages->count(); ++i) {
            QVERIFY2(!letterOf(pages->tabText(i)).isNull(), qPrintable(pages->tabText(i)));
            letters.insert(letterOf(pages->tabText(i)));
        }
        for (const QString &name : {kConvert, kSave, kRestore, u"pasteTable"_s, u"copyResult"_s, u"openResult"_s,
                                    u"cancelConversion"_s}) {
            QVERIFY2(!letterOf(control<QPushButton>(*window, name)->text()).isNull(), qPrintable(name));
            letters.insert(letterOf(control<QPushButton>(*window, name)->text()));
        }
        // 6 pages plus 7 buttons make 13 letters; any letter used twice leaves the set smaller.
        QCOMPARE(letters.size(), pages->count() + 7);
        const auto shown = [](QString caption) { return caption.remove(u'&'); };
        // The first four pages are the settings pages, captioned in order from
        // settingsPageCaptions.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(shown(pages->tabText(i)), boxliftpad::settingsPageCaptions()[size_t(i)]);
        QCOMPARE(shown(pages->tabText(4)), u"?"_s);
        QCOMPARE(pages->tabToolTip(4), u"О программе"_s);
        QCOMPARE(shown(pages->tabText(5)), u"Итог"_s);

        // For every row, the control must sit on page setting.page - 1 (rows count pages from 1),
        // be the widget type its kind needs, show setting.label, and carry its hint.
        for (const SettingRow &setting : boxliftpad::conversionSettings()) {
            const QByteArray key = setting.key.toUtf8();
            QWidget *widget = control(*window, setting.key);
            QVERIFY2(widget, key);
            QVERIFY2(pages->widget(setting.page - 1)->isAncestorOf(widget), key);
            QString shownLabel;
            switch (setting.kind) {
            // Number fields are line edits paired with an UpDown named key + "Arrows" whose buddy
            // is the field; they fall through to the line edit check.
            case SettingKind::Number: {
                auto *arrows = control<boxliftpad::UpDown>(*window, setting.key + u"Arrows"_s);
                QVERIFY2(arrows && arrows->buddy() == widget, key);
                [[fallthrough]];
            }
            case SettingKind::Text:
            case SettingKind::Caption:
                QVERIFY2(qobject_cast<QLineEdit *>(widget), key);
                break;
            // A check box shows its own label, so no separate QLabel is looked up for it.
            case SettingKind::Flag:
                QVERIFY2(qobject_cast<QCheckBox *>(widget), key);
                shownLabel = static_cast<QCheckBox *>(widget)->text();
                break;
            case SettingKind::Output:
                QVERIFY2(qobject_cast<QComboBox *>(widget), key);
                break;
            }
            if (setting.kind != SettingKind::Flag) {
                auto *label = control<QLabel>(*window, setting.key + u"Label"_s);
                QVERIFY2(label && label->textFormat() == Qt::PlainText, key);
                QVERIFY2(pages->widget(setting.page - 1)->isAncestorOf(label), key);
                shownLabel = label->text();
            }
            QCOMPARE(shownLabel, setting.label);
            QVERIFY2(!setting.label.isEmpty() && !setting.hint.isEmpty(), key);
            // The raw hint text is kept in the "hint" property, and the tooltip is that text
            // passed through hintToRichText.
            QCOMPARE(widget->property("hint").toString(), setting.hint);
            QCOMPARE(widget->toolTip(), boxliftpad::hintToRichText(setting.hint));
        }
        // Labels are plain text, so "<th>" shows as written; "&&" shows one "&".
        QCOMPARE(control<QLabel>(*window, u"AttributesTHLabel"_s)->text(), u"Стиль ячеек шапок (атрибуты тегов <th>):"_s);
        QCOMPARE(control<QCheckBox>(*window, u"UseNbspInSpaceCells"_s)->text(),
                 u"Вставлять пробел (символ &&nbsp;) в пустые ячейки"_s);

        // Only direct children of filePanel, in creation order, so the three captions must appear
        // in this order.
        QStringList fileLabels;
        for (const QLabel *label : control(*window, u"filePanel"_s)->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            fileLabels.append(label->text());
        QCOMPARE(fileLabels, QStringList({u"Открыть:"_s, u"Сохранить как:"_s, u"Файл настроек:"_s}));
        for (const QString &name : {controls::kSourceFile, controls::kDestinationFile, controls::kSettingsFile})
            QVERIFY(control<boxliftpad::FileNameEdit>(*window, name));
        QCOMPARE(shown(control<QPushButton>(*window, kConvert)->text()), u"Конвертировать"_s);
        QCOMPARE(shown(control<QPushButton>(*window, kSave)->text()), u"Сохранить настройки конвертирования"_s);
        QCOMPARE(shown(control<QPushButton>(*window, kRestore)->text()), u"Восстановить настройки по умолчанию"_s);
        QVERIFY(pages->widget(4)->isAncestorOf(control(*window, u"aboutView"_s)));

        // Editable, so a name that is not listed can be typed. The four items give indexes 0–3,
        // and Recode=3 in an ini file selects UTF-8.
        auto *encoding = control<QComboBox>(*window, u"Recode"_s);
        QVERIFY(encoding->isEditable());
        QStringList items;
        for (int i = 0; i < encoding->count(); ++i)
            items.append(encoding->itemText(i));
        QCOMPARE(items, QStringList({u"ALT"_s, u"WIN"_s, u"KOI"_s, u"UTF-8"_s}));
        window->close();
    }

    void tabOrderRunsDownThePages()
    {
        auto window = open();
        // The file fields and the Convert button come first, then the pages, then every setting in
        // table order.
        QStringList expected = {controls::kSourceFile, controls::kDestinationFile, kConvert, controls::kSettingsFile,
                                u"pages"_s};
        expected += settingControls();
        // Restoring the defaults takes no focus: pressed by mistake with
        // Space it would wipe every setting. The result views follow.
        expected += {u"resultText"_s, u"resultTable"_s, kSave};

        // Starting at the source field, the walk follows nextInFocusChain once around. It skips
        // names not expected, repeats and widgets without TabFocus, so chain lists the expected
        // controls in the order Tab reaches them.
        QStringList chain;
        QWidget *first = control(*window, controls::kSourceFile);
        QWidget *w = first;
        do {
            if (expected.contains(w->objectName()) && !chain.contains(w->objectName())
                && (w->focusPolicy() & Qt::TabFocus))
                chain.append(w->objectName());
            w = w->nextInFocusChain();
        } while (w != first);
        QCOMPARE(chain, expected);
        // The arrows take no focus of their own.
        QCOMPARE(control(*window, u"UpTHArrows"_s)->focusPolicy(), Qt::NoFocus);
        window->close();
    }

    void startWithoutSettingsThenDefaultsThenSave()
    {
        auto window = openWithoutSettings();
        // Nothing loaded: empty fields, numbers 0, check boxes greyed, the
        // settings field names the unusable default.ini in its warning colour.
        for (const SettingRow &setting : boxliftpad::conversionSettings()) {
            // With no file loaded, every check box is tristate-partial, every number 0, and every
            // other field empty.
            if (setting.kind == SettingKind::Flag)
                QCOMPARE(control<QCheckBox>(*window, setting.key)->checkState(), Qt::PartiallyChecked);
            else if (setting.kind == SettingKind::Number)
                QCOMPARE(text(*window, setting.key), u"0"_s);
            else
                QVERIFY2(text(*window, setting.key).isEmpty(), qPrintable(setting.key));
        }
        // No encoding is chosen at all: index -1, not the first item.
        QCOMPARE(control<QComboBox>(*window, u"Recode"_s)->currentIndex(), -1);
        QCOMPARE(text(*window, controls::kSettingsFile), appPath(u"default.ini"_s));
        QVERIFY(control(*window, controls::kSettingsFile)->property("missingFile").toBool());
        // Points the settings at a file that does not exist yet, so both saves below aim at
        // new.ini.
        control<QLineEdit>(*window, controls::kSettingsFile)->setText(appPath(u"new.ini"_s));

        {
            // With partial check boxes and empty fields, the save is refused with exactly one
            // message and nothing is written.
            BoxWatcher boxes;
            QTest::mouseClick(control(*window, kSave), Qt::LeftButton);
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen[0].text, u"В настройках остались неинициализированные поля!"_s);
            QVERIFY(!QFile::exists(appPath(u"new.ini"_s)));
        }

        // Restoring fills every control with the defaults: for example, UpTH becomes 1, Recode
        // becomes WIN, and every flag is checked. missingFile stays set, because nothing is on
        // disk yet.
        QTest::mouseClick(control(*window, kRestore), Qt::LeftButton);
        QCOMPARE(text(*window, u"TextCaption"_s), u"{Табл. }"_s);
        QCOMPARE(text(*window, u"Recode"_s), u"WIN"_s);
        QCOMPARE(text(*window, u"UpTH"_s), u"1"_s);
        QCOMPARE(text(*window, u"AttributesTR"_s), u"2 {bgcolor=\"#ccffff\"} {bgcolor=\"#ccffcc\"}"_s);
        for (const QString &name : settingsOfKind(SettingKind::Flag))
            QCOMPARE(control<QCheckBox>(*window, name)->checkState(), Qt::Checked);
        QVERIFY(control(*window, controls::kSettingsFile)->property("missingFile").toBool());

        // This save passes the check. It warns once that the file will be created, writes exactly
        // the default bytes, and clears missingFile.
        BoxWatcher boxes;
        QTest::mouseClick(control(*window, kSave), Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].title, u"Конвертор таблиц"_s);
        QCOMPARE(boxes.seen[0].text, u"Не найден файл настроек утилиты! Будет создан новый."_s);
        QCOMPARE(boxes.seen[0].icon, QMessageBox::NoIcon);
        QCOMPARE(boxes.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(readFile(appPath(u"new.ini"_s)), boxliftpad::defaultSettingsFileBytes());
        QVERIFY(!control(*window, controls::kSettingsFile)->property("missingFile").toBool());
        window->close();
    }

    void settingsFileFillsTheControlsAtStart()
    {
        // UpTH is written in hex, so 0x10 must read as 16. TextCaption is stored as raw bytes,
        // which the window must show as the text compared below.
        writeFile(appPath(u"default.ini"_s),
                  "UpTH=0x10\r\nLeftTH=3\r\nUseCaption=N\r\nTextCaption={\x92\xA0\xA1\xAB\xA8\xE6\xA0 }\r\n"
                  "UseLRaquo=Y\r\nRecode=3\r\n");
        auto window = open();
        QCOMPARE(text(*window, u"UpTH"_s), u"16"_s);
        QCOMPARE(text(*window, u"LeftTH"_s), u"3"_s);
        QCOMPARE(text(*window, u"TextCaption"_s), u"{Таблица }"_s);
        // Recode=3 selects index 3 of ALT, WIN, KOI, UTF-8.
        QCOMPARE(text(*window, u"Recode"_s), u"UTF-8"_s);
        QCOMPARE(control<QComboBox>(*window, u"Recode"_s)->currentIndex(), 3);
        QCOMPARE(control<QCheckBox>(*window, u"UseCaption"_s)->checkState(), Qt::Unchecked);
        QCOMPARE(control<QCheckBox>(*window, u"UseLRaquo"_s)->checkState(), Qt::Checked);
        QVERIFY(!control(*window, controls::kSettingsFile)->property("missingFile").toBool());
        // The arrows go on from the loaded number.
        QTest::keyClick(control(*window, u"UpTH"_s), Qt::Key_Up);
        QCOMPARE(text(*window, u"UpTH"_s), u"17"_s);
        window->close();
    }

    void storedWidthIsKeptAtLeast600_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("width");
        // -1 marks a start with no cfg file; the test then uses whatever width the first start
        // chose.
        QTest::newRow("none") << QByteArray() << -1; // the first start's size
        // A stored 300 is raised to the 600 minimum, and 0x320 is read as 800. A width that is not
        // a number falls back to 600.
        QTest::newRow("300") << QByteArray("[DIMENSIONS]\r\nWidth=300\r\n") << 600;
        QTest::newRow("hex") << QByteArray("[DIMENSIONS]\r\nWidth=0x320\r\n") << 800;
        QTest::newRow("junk") << QByteArray("[DIMENSIONS]\r\nWidth=wide\r\n") << 600;
    }

    void storedWidthIsKeptAtLeast600()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, width);
        // An empty config means no boxliftpad.cfg is written before the window opens.
        if (!config.isEmpty())
            writeFile(appPath(u"boxliftpad.cfg"_s), config);
        auto window = open();
        if (width < 0) {
            width = window->width();
            QCOMPARE(window->height(), std::max(400, window->screen()->availableGeometry().height() * 2 / 3));
        } else {
            QCOMPARE(window->width(), width);
            QCOMPARE(window->height(), 400);
        }
        // Closing writes boxliftpad.cfg, and the width stored must be the one the window had; for
        // the "300" row that is 600.
        window->close();
        QVERIFY(readFile(appPath(u"boxliftpad.cfg"_s)).contains("Width=" + QByteArray::number(width) + "\r\n"));
    }

    void checkBoxesToggleButNeverReturnToUnset()
    {
        auto window = openWithoutSettings();
        for (const QString &name : settingsOfKind(SettingKind::Flag)) {
            auto *box = control<QCheckBox>(*window, name);
            // Starts partial because nothing was loaded; the first click checks the box, and after
            // that clicks and Space only alternate between checked and unchecked.
            QCOMPARE(box->checkState(), Qt::PartiallyChecked);
            QTest::mouseClick(box, Qt::LeftButton);
            QCOMPARE(box->checkState(), Qt::Checked);
            QTest::mouseClick(box, Qt::LeftButton);
            QCOMPARE(box->checkState(), Qt::Unchecked);
            QTest::keyClick(box, Qt::Key_Space);
            QCOMPARE(box->checkState(), Qt::Checked);
            QTest::mouseClick(box, Qt::LeftButton);
            QCOMPARE(box->checkState(), Qt::Unchecked);
        }
        window->close();
    }

    void numberFieldsStepWithinTheirRangeAndTakeAnyText()
    {
        auto window = open();
        auto *field = control<QLineEdit>(*window, u"LeftTH"_s);
        auto *arrows = control<boxliftpad::UpDown>(*window, u"LeftTHArrows"_s);
        const struct {
            QString typed;
            int key;
            QString shown;
        } cases[] = {
            {u"41"_s, Qt::Key_Up, u"42"_s},
            {u"41"_s, Qt::Key_Down, u"40"_s},
            {u"0"_s, Qt::Key_Down, u"0"_s},
            {u"4294967294"_s, Qt::Key_Up, u"4294967294"_s},
            {u"99999999999"_s, Qt::Key_Down, u"4294967293"_s},
            {u"abc"_s, Qt::Key_Up, u"4294967294"_s}, // from the arrows' last number
        };
        for (const auto &c : cases) {
            field->clear();
            QTest::keyClicks(field, c.typed);
            // Typing is not filtered: the text stays as typed until an arrow key replaces it.
            QCOMPARE(field->text(), c.typed); // any text can be typed
            QTest::keyClick(field, Qt::Key(c.key));
            QCOMPARE(field->text(), c.shown);
        }
        field->setText(u"7"_s);
        // The arrows' child buttons named up and down step by one, like the keys.
        QTest::mouseClick(arrows->findChild<QWidget *>(u"up"_s), Qt::LeftButton);
        QCOMPARE(field->text(), u"8"_s);
        QTest::mouseClick(arrows->findChild<QWidget *>(u"down"_s), Qt::LeftButton);
        QCOMPARE(field->text(), u"7"_s);
        window->close();
    }

    void fileNameFields()
    {
        auto window = open();
        auto *field = control<QLineEdit>(*window, controls::kDestinationFile);
        QTest::keyClicks(field, QString(300, u'a'));
        // 300 characters typed, 255 kept: typing into a file name field is capped.
        QCOMPARE(field->text().size(), 255);
        // Set by the program (a dropped path), a longer name stays whole.
        const QString longName = QString(300, u'b');
        // Dropped onto the window, the 301-character path is set by the program, not typed, so it
        // is not cut.
        QVERIFY(dropUrls(window.get(), {QUrl::fromLocalFile(u"/"_s + longName)}));
        QCOMPARE(text(*window, controls::kSourceFile), u"/"_s + longName);

        // Each "caption|pattern" pair becomes one filter. A caption's "(*.*)" becomes "(*)", and a
        // caption with no pattern in parentheses, like "Text", gets " (*.txt)" added.
        QCOMPARE(boxliftpad::dialogNameFilters(u"Все файлы (*.*)|*.*|Текстовые файлы (*.txt)|*.txt"_s),
                 QStringList({u"Все файлы (*)"_s, u"Текстовые файлы (*.txt)"_s}));
        QCOMPARE(boxliftpad::dialogNameFilters(u"Файл конфигурации (*.ini)|*.ini|Все файлы (*.*)|*.*"_s),
                 QStringList({u"Файл конфигурации (*.ini)"_s, u"Все файлы (*)"_s}));
        QCOMPARE(boxliftpad::dialogNameFilters(u"Text|*.txt"_s), QStringList({u"Text (*.txt)"_s}));
        window->close();
    }

    void dropOfThreeFilesTakesTheFirst_data()
    {
        QTest::addColumn<QString>("target");
        // Targets include a text field, the destination field and the about view; in every case
        // the drop goes to the file fields and not into the target.
        QTest::newRow("window") << u"mainWindow"_s;
        QTest::newRow("text field") << u"AttributesTH"_s;
        QTest::newRow("destination field") << controls::kDestinationFile;
        QTest::newRow("about view") << u"aboutView"_s;
    }

    void dropOfThreeFilesTakesTheFirst()
    {
        QFETCH(QString, target);
        auto window = openWithoutSettings();
        QList<QUrl> urls;
        for (const QString &name : {u"report.txt"_s, u"second.txt"_s, u"third.txt"_s}) {
            writeFile(appPath(name), "x");
            urls.append(QUrl::fromLocalFile(appPath(name)));
        }
        // "mainWindow" is the window's own object name, so that row drops onto the window itself;
        // every other name is looked up as a child.
        QWidget *where = target == window->objectName() ? window.get() : control(*window, target);
        QVERIFY(dropUrls(where, urls));
        // Only the first of the three files is taken. The destination is made by swapping .txt for
        // .html in the same folder, AttributesTH stays empty, and the settings path is unchanged.
        QCOMPARE(text(*window, controls::kSourceFile), appPath(u"report.txt"_s));
        QCOMPARE(text(*window, controls::kDestinationFile), appPath(u"report.html"_s));
        QVERIFY(text(*window, u"AttributesTH"_s).isEmpty());
        QCOMPARE(text(*window, controls::kSettingsFile), appPath(u"default.ini"_s));
        window->close();
    }

    void messagesAndErrorsLeaveTheWindowOpen()
    {
        writeFile(appPath(u"default.ini"_s), "UpTH=1\r\n");
        writeFile(appPath(u"report.txt"_s), "x");
        // With InTerminal checked, the run's outcome comes from the launcher's result, here a
        // failure with code 8 and a system message.
        boxliftpad::LaunchResult failed;
        failed.outcome = boxliftpad::LaunchResult::Outcome::Failed;
        failed.errorCode = 8;
        failed.errorText = u"Exec format error"_s;
        auto window = open(failed);
        control<QCheckBox>(*window, controls::kInTerminal)->setChecked(true);
        window->show();
        {
            BoxWatcher boxes;
            // With no source file the click gives only a warning and nothing runs.
            QTest::mouseClick(control(*window, kConvert), Qt::LeftButton);
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen[0].text, u"Исходный файл не указан"_s);
            QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        }
        control<QLineEdit>(*window, controls::kSourceFile)->setText(appPath(u"report.txt"_s));
        BoxWatcher boxes;
        QTest::mouseClick(control(*window, kConvert), Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].title, u"Конвертор таблиц"_s);
        // The message is built as "Код: " plus errorCode, then errorText on a new line.
        QCOMPARE(boxes.seen[0].text, u"Системная ошибка. Код: 8.\nExec format error"_s);
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
        // The destination is filled in from the source even though the run failed.
        QCOMPARE(text(*window, controls::kDestinationFile), appPath(u"report.html"_s));
        QVERIFY(window->isVisible());
        window->close();
    }

    void hintTexts()
    {
        auto window = open();
        const auto hint = [&](const QString &name) { return control(*window, name)->property("hint").toString(); };
        // A few texts in full: the hints of the lists are put together from
        // shared lines.
        QCOMPARE(hint(controls::kSourceFile),
                 u"Перетащите <b>исходный файл</b> на форму,<br>\r\nили откройте его с помощью пиктограммы справа."_s);
        QCOMPARE(hint(kRestore), u"<b>Восстановить</b> настройки утилиты конвертирования по умолчанию.<br><br>\r\n"
                                 "После восстановления не забудьте их сохранить!"_s);
        QCOMPARE(hint(u"UpTH"_s),
                 u"Количество строк таблицы, в которых вместо тега <<td> для ячеек<br>будет использоваться тег <<th>"_s);
        QCOMPARE(hint(u"TextCaption"_s),
                 u"Формат записи:<br><br>\r\n{Таблица № }<br><br>\r\n\r\n"
                 "Если текст не задаётся, в поле должны стоять пустые фигурные скобки {}."_s);
        QCOMPARE(hint(u"LastTagsInTD"_s),
                 u"Формат записи:<br><br>\r\n"
                 "N {<</тег2><</тег1> ...} {<</тег2><</тег1> ...}...<br>\r\n"
                 "где N — количество (1-255) последующих блоков тегов, обозначенных фигурными скобками.<br><br>\r\n"
                 "\r\n"
                 "Первый блок тегов применяется внутри первого тега <<td> строки таблицы, второй — внутри второго и т.д.<br>\r\n"
                 "После того, как будет использован последний блок тегов, осуществится переход к первому блоку.<br><br>\r\n"
                 "\r\n"
                 "Если используется только один блок тегов, число N можно опустить.<br>\r\n"
                 "Если теги не используются, в поле должны стоять пустые фигурные скобки {}."_s);
        // The table and the caption share one hint text.
        QCOMPARE(hint(u"AttributesTable"_s), hint(u"AttributesCaption"_s));

        for (const QString &name : {controls::kSourceFile, controls::kDestinationFile, controls::kSettingsFile, kConvert,
                                    kSave, kRestore}) {
            // No hint ends in CRLF, so no tooltip ends in a blank line.
            QVERIFY2(!hint(name).isEmpty() && !hint(name).endsWith(u"\r\n"_s), qPrintable(name));
            QCOMPARE(control(*window, name)->toolTip(), boxliftpad::hintToRichText(hint(name)));
        }
        // The arrows, the about view and the first page have no tooltip of their own.
        for (const QString &name : {u"UpTHArrows"_s, u"aboutView"_s, u"page1"_s})
            QVERIFY(control(*window, name)->toolTip().isEmpty());
        // hintPopup is itself a QLabel, so it is left out of the check.
        for (const QLabel *label : window->findChildren<QLabel *>())
            if (label != window->hintPopup())
                QVERIFY(label->toolTip().isEmpty());
        window->close();
    }

    void hintMarkupIsRendered_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("bold");
        // "<<" shows as "<". In "<br><br>\r\n\r\n" each <br> makes a line break and the CRLFs add
        // nothing, giving a single blank line. Characters such as "&" and ">" show exactly as
        // written.
        QTest::newRow("less-than") << u"тег <<th> и <<td>"_s << u"тег <th> и <td>"_s << QString();
        QTest::newRow("line ends") << u"a,<br>\r\nb<br><br>\r\n\r\nc"_s << u"a,\nb\n\nc"_s << QString();
        QTest::newRow("bold") << u"<b>Сохранить</b> всё"_s << u"Сохранить всё"_s << u"Сохранить"_s;
        QTest::newRow("other marks") << u"{a=\"1\"} & (*.ini) > x"_s << u"{a=\"1\"} & (*.ini) > x"_s << QString();
    }

    void hintMarkupIsRendered()
    {
        QFETCH(QString, hint);
        QFETCH(QString, shown);
        QFETCH(QString, bold);
        QTextDocument document;
        document.setHtml(boxliftpad::hintToRichText(hint));
        QCOMPARE(document.toPlainText(), shown);
        QString boldText;
        // Walks every fragment of every block and joins the text of those at bold weight or
        // heavier. A hint with no <b> leaves the result empty.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
                    boldText += it.fragment().text();
        QCOMPARE(boldText, bold);
    }

    void hintPopupStaysAndWrapsAt600()
    {
        auto window = open();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        boxliftpad::HintPopup *popup = window->hintPopup();
        const auto showHintOf = [&](const QString &name) {
            QWidget *field = control(*window, name);
            // A ToolTip help event is what Qt sends when the mouse rests on a widget; sending it
            // directly shows the hint at once.
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(field, &help);
            return field;
        };
        QWidget *longHint = showHintOf(u"AttributesTH"_s);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->shownFor(), longHint);
        // A long hint wraps, so the popup ends up between 500 and 600 wide.
        QVERIFY(popup->width() <= 600);
        QVERIFY(popup->width() > 500);
        // Still shown after 200 ms: the popup stays until the mouse leaves the field.
        QTest::qWait(200);
        QVERIFY(popup->isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(longHint, &leave);
        QVERIFY(!popup->isVisible());

        showHintOf(u"FirstCaptionNum"_s);
        QVERIFY(popup->isVisible());
        // A short hint needs no wrapping, so the popup stays narrower than 400.
        QVERIFY(popup->width() < 400);
        window->close();
    }

    void skinSubmenuListsAndAppliesSkins()
    {
        QVERIFY(QDir(appDir_->path()).mkdir(u"Skins"_s));
        writeFile(appPath(u"Skins/Dark.qss"_s), "QWidget { background-color: black; }");
        // arg(i, 2, 10, '0') names the files s01 to s25. With Dark that makes 26 .qss files, and
        // notes.txt, not being .qss, must stay out of the menu.
        for (int i = 1; i <= 25; ++i)
            writeFile(appPath(u"Skins/s%1.qss"_s.arg(i, 2, 10, QChar(u'0'))), "QWidget { }");
        writeFile(appPath(u"Skins/notes.txt"_s), "not a skin");

        auto window = open();
        QCOMPARE(window->skins().directory(), appPath(u"Skins"_s));
        QCOMPARE(window->skins().skinName(), u"iOS4 (внутренний)"_s);
        std::unique_ptr<QMenu> menu(window->createContextMenu(window.get()));
        auto *skinMenu = menu->findChild<QMenu *>(u"skinMenu"_s);
        QVERIFY(skinMenu);
        QCOMPARE(skinMenu->title(), u"Доступные стили"_s);

        QStringList items;
        QList<QAction *> radioItems;
        // A separator follows each 20 radio items, so the count of items seen before any separator
        // must be a multiple of 20.
        for (QAction *action : skinMenu->actions()) {
            if (action->isSeparator()) {
                QCOMPARE(radioItems.size() % 20, 0);
                continue;
            }
            QVERIFY(action->isCheckable());
            QVERIFY(action->actionGroup() && action->actionGroup()->isExclusive());
            items.append(action->text());
            radioItems.append(action);
        }
        QCOMPARE(items.first(), u"iOS4 (внутренний)"_s);
        QVERIFY(items.contains(u"Fusion"_s));
        QVERIFY(items.contains(u"Dark"_s));
        QVERIFY(items.contains(u"s25"_s));
        QVERIFY(!items.contains(u"notes"_s));
        // Each full 20 items before the last adds one separator: for example, 45 items give (45 -
        // 1) / 20 = 2 separators, and 40 items give 1.
        QCOMPARE(skinMenu->actions().size(), items.size() + (items.size() - 1) / 20);
        // The internal skin comes first and is the one checked at start.
        QVERIFY(radioItems.first()->isChecked());

        // Triggering through the exclusive group applies the skin's style sheet to the whole
        // application.
        radioItems[items.indexOf(u"Dark"_s)]->trigger();
        QCOMPARE(window->skins().skinName(), u"Dark"_s);
        QVERIFY(qApp->styleSheet().contains(u"black"_s));
        // aboutToShow is emitted by hand, as when the menu opens, so the check marks are refreshed
        // from the current skin.
        skinMenu->aboutToShow();
        for (QAction *action : skinMenu->actions())
            if (!action->isSeparator())
                QCOMPARE(action->isChecked(), action->text() == u"Dark"_s);

        // Closing stores the chosen skin's name in boxliftpad.cfg.
        window->close();
        QVERIFY(readFile(appPath(u"boxliftpad.cfg"_s)).contains("SkinName=Dark\r\n"));
        // The menu goes before the window it was made for; the reopened window then reads the
        // stored skin back.
        menu.reset();
        window.reset();
        window = open();
        QCOMPARE(window->skins().skinName(), u"Dark"_s);
        // Going back to the internal skin puts its QTabBar::tab rules on the application, whose
        // style sheet outlives this window.
        window->skins().setSkinName(u"iOS4 (внутренний)"_s);
        QVERIFY(qApp->styleSheet().contains(u"QTabBar::tab"_s));
        window->close();
    }

    void runOptionsStandOnTheFourthPageWithTheirHints()
    {
        auto window = open();
        auto *pages = control<QTabWidget>(*window, u"pages"_s);
        const struct {
            QString name;
            // Empty for the spin field and the check boxes.
            QStringList items; // a drop-down's choices
        } options[] = {
            {controls::kOutputFormat, {u"HTML"_s, u"Markdown"_s, u"CSV"_s, u"JSON"_s}},
            {controls::kRowsMode,
             {u"по кодировке источника"_s, u"по записям"_s, u"как нарисованы"_s,
              u"по строкам текста"_s}},
            {controls::kBordersMode,
             {u"по кодировке источника"_s, u"псевдографика"_s, u"ASCII (+, -, |)"_s, u"столбцы через пробелы"_s,
              u"все виды"_s}},
            {controls::kTableNumber, {}},
            {controls::kWholePage, {}},
            {controls::kInTerminal, {}},
        };
        for (const auto &option : options) {
            QWidget *widget = control(*window, option.name);
            // Index 3 is the fourth page.
            QVERIFY2(widget && pages->widget(3)->isAncestorOf(widget), qPrintable(option.name));
            QVERIFY(!widget->property("hint").toString().isEmpty());
            QCOMPARE(widget->toolTip(), boxliftpad::hintToRichText(widget->property("hint").toString()));
            if (auto *box = qobject_cast<QComboBox *>(widget)) {
                QStringList items;
                for (int i = 0; i < box->count(); ++i)
                    items.append(box->itemText(i));
                QCOMPARE(items, option.items);
                // Every drop-down starts at its first choice and offers no free text.
                QCOMPARE(box->currentIndex(), 0);
                QVERIFY(!box->isEditable());
            }
        }
        QCOMPARE(text(*window, controls::kTableNumber), u"0"_s);
        QVERIFY(control<QCheckBox>(*window, controls::kWholePage)->checkState() == Qt::Unchecked);
        QVERIFY(control<QCheckBox>(*window, controls::kInTerminal)->checkState() == Qt::Unchecked);

        // Chosen in the window, they are what the converter gets.
        QVERIFY(control(*window, controls::kWholePage)->isEnabled());
        // Index 3 is JSON, and choosing it greys the whole-page box.
        control<QComboBox>(*window, controls::kOutputFormat)->setCurrentIndex(3);
        QVERIFY2(!control(*window, controls::kWholePage)->isEnabled(), "a whole page is HTML's alone");
        control<QComboBox>(*window, controls::kRowsMode)->setCurrentIndex(1);
        // stepBy(2) from the starting 0 sets the table number to 2.
        control<boxliftpad::UpDown>(*window, controls::kTableNumber + u"Arrows"_s)->stepBy(2);
        // Only changed options become arguments: JSON gives --to=json, rows index 1 gives
        // --rows=auto, and the table number gives --table=2. Borders left at its first choice and
        // unchecked boxes add nothing.
        QCOMPARE(boxliftpad::optionArguments(window->controller().runOptions()),
                 QStringList({u"--to=json"_s, u"--rows=auto"_s, u"--table=2"_s}));
        window->close();
    }

    void pastedTableIsShownAsATableAndCopiedAsHtmlAndText()
    {
        auto window = openWithConverter();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *pages = control<QTabWidget>(*window, u"pages"_s);
        auto *copy = control<QPushButton>(*window, u"copyResult"_s);
        // Copying stays off until there is a result.
        QVERIFY(!copy->isEnabled());

        QApplication::clipboard()->setText(u"┌─┐\n│а│\n└─┘"_s);
        // The keys work wherever the focus is.
        control(*window, u"AttributesTH"_s)->setFocus();
        // Ctrl+Shift+V pastes the clipboard text for conversion and turns to the result page
        // before the run has finished.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(pages->currentWidget(), window->resultPage());
        waitWhileRunning(*window);
        auto *table = control<QTextBrowser>(*window, u"resultTable"_s);
        QVERIFY(table->isVisible());
        // Rendered: a table of two cells, the second joined over two columns.
        const QString rendered = table->document()->toPlainText();
        QVERIFY2(rendered.contains(u"┌─┐"_s), qPrintable(rendered));
        QCOMPARE(table->document()->toHtml().count(u"<td"_s), 2);
        QVERIFY(table->document()->toHtml().contains(u"colspan=\"2\""_s));
        QCOMPARE(control<QLabel>(*window, u"outcome"_s)->text(), u"Конвертирование завершено успешно."_s);
        QVERIFY(copy->isEnabled());
        // The keyboard is on the result, which scrolls from it; nothing the
        // next key could harm has it.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(table));
        // A pasted table has no file to open.
        QVERIFY(!control<QPushButton>(*window, u"openResult"_s)->isEnabled());

        // Cleared first, so what is read back can only have come from the copy.
        QApplication::clipboard()->clear();
        // Ctrl+Shift+C copies the converter's output as both HTML and plain text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const QMimeData *copied = QApplication::clipboard()->mimeData();
        // Exactly what the converter printed for the pasted text.
        const QString html = u"<table><tr><td>┌─┐\n│а│\n└─┘</td><td colspan=\"2\">x</td></tr></table>"_s;
        QVERIFY(copied->hasHtml());
        QCOMPARE(copied->html(), html);
        QCOMPARE(copied->text(), html);
        window->close();
    }

    void droppedTextIsConvertedButTextDroppedIntoAFieldStaysThere()
    {
        auto window = openWithConverter();
        QMimeData mime;
        mime.setText(u"dropped"_s);
        // Same as dropUrls, but the mime data carries plain text.
        const auto drop = [&mime](QWidget *where) {
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(where, &enter);
            QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(where, &dropped);
            return enter.isAccepted() && dropped.isAccepted();
        };
        // Text dropped onto the window is converted as if pasted, so the result starts with a cell
        // holding "dropped".
        QVERIFY(drop(window.get()));
        waitWhileRunning(*window);
        QVERIFY(window->controller().result().text.startsWith(u"<table><tr><td>dropped</td>"_s));
        window->close();
    }

    void failureLeadsTheResultPageWithTheDetailsFolded()
    {
        // Set before the run starts, so the converter started by the window inherits it; it is
        // unset only after the run is over.
        qputenv("BOXLIFT_FAKE_MODE", "notable");
        auto window = openWithConverter();
        window->show();
        // convertText runs on the given text, with no source file.
        window->controller().convertText(u"no table"_s);
        waitWhileRunning(*window);
        qunsetenv("BOXLIFT_FAKE_MODE");
        auto *failure = control(*window, u"failurePage"_s);
        QVERIFY(failure->isVisible());
        QVERIFY(control(*window, u"outcomeIcon"_s)->isVisible());
        QVERIFY(control<QLabel>(*window, u"failureSummary"_s)
                    ->text()
                    .startsWith(u"В тексте из буфера не найдено ни одной таблицы."_s));
        QCOMPARE(control<QLabel>(*window, u"outcome"_s)->text(), u"Конвертирование не удалось — причина ниже."_s);
        auto *details = control<QPlainTextEdit>(*window, u"failureDetails"_s);
        QVERIFY(!details->isVisible());
        control<QToolButton>(*window, u"detailsToggle"_s)->click();
        QVERIFY(details->isVisible());
        // The details begin with the exit code line, then the converter's standard error; of "Pass
        // 1... \rPass 1... OK." only the part after the carriage return remains.
        QVERIFY(details->toPlainText().startsWith(u"Код завершения конвертора: 8.\nPass 1... OK."_s));

        // A success afterwards: no icon, the result in the page.
        window->controller().convertText(u"a"_s);
        waitWhileRunning(*window);
        QVERIFY(!failure->isVisible());
        QVERIFY(!control(*window, u"outcomeIcon"_s)->isVisible());
        window->close();
    }

    void settingsTheFormatIgnoresAreGreyedWithTheirHint()
    {
        auto window = openWithConverter();
        auto *format = control<QComboBox>(*window, controls::kOutputFormat);
        // setCurrentIndex alone does not emit activated, which QComboBox emits only for a user's
        // choice, so it is emitted by hand.
        const auto choose = [&](const QString &text) {
            format->setCurrentIndex(format->findText(text));
            emit format->activated(format->currentIndex());
        };
        // CSV greys the HTML-only settings together with their labels and arrows, and puts a bold
        // note before their tooltips. UpTH, LeftTH and DelSpaceInCells stay usable.
        choose(u"CSV"_s);
        for (const QString &name : {u"Recode"_s, u"UseLRaquo"_s, u"TextCaption"_s, u"FirstCaptionNum"_s})
            QVERIFY2(!control(*window, name)->isEnabled(), qPrintable(name));
        QVERIFY(!control(*window, u"RecodeLabel"_s)->isEnabled());
        QVERIFY(!control(*window, u"FirstCaptionNumArrows"_s)->isEnabled());
        QVERIFY(control(*window, u"Recode"_s)->toolTip().startsWith(
            u"<b>Только для HTML: формат CSV эту настройку не использует.</b><br><br>"_s));
        for (const QString &name : {u"UpTH"_s, u"LeftTH"_s, u"DelSpaceInCells"_s})
            QVERIFY2(control(*window, name)->isEnabled(), qPrintable(name));
        // Back on HTML, the settings are enabled again and the note is gone.
        choose(u"HTML"_s);
        QVERIFY(control(*window, u"Recode"_s)->isEnabled());
        QVERIFY(!control(*window, u"Recode"_s)->toolTip().contains(u"Только для HTML"_s));
        window->close();
    }

    void keysOfTheWindow()
    {
        // In slow mode each run keeps going until it is stopped, so the checks below see it still
        // running.
        qputenv("BOXLIFT_FAKE_MODE", "slow");
        auto window = openWithConverter();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        writeFile(appPath(u"report.txt"_s), "x");
        auto *source = control<QLineEdit>(*window, controls::kSourceFile);
        source->setText(appPath(u"report.txt"_s));
        // Enter in a file field converts; Escape stops the conversion.
        for (const QString &field : {controls::kSourceFile, controls::kDestinationFile, controls::kSettingsFile}) {
            QTest::keyClick(control(*window, field), Qt::Key_Return);
            QVERIFY2(window->controller().conversionRunning(), qPrintable(field));
            // Escape is sent to whichever widget has focus while the run goes on.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            waitWhileRunning(*window);
            QVERIFY(control<QLabel>(*window, u"outcome"_s)->text().startsWith(u"Конвертирование отменено."_s));
        }
        qunsetenv("BOXLIFT_FAKE_MODE");

        // Ctrl+End and Ctrl+Home in a long result.
        QStringList lines;
        // 300 lines make the result long enough for its view to scroll.
        for (int i = 0; i < 300; ++i)
            lines.append(u"line %1"_s.arg(i));
        window->controller().convertText(lines.join(u'\n'));
        waitWhileRunning(*window);
        // After a conversion the focus is on the scroll area that shows the result.
        auto *view = qobject_cast<QAbstractScrollArea *>(QApplication::focusWidget());
        QVERIFY(view);
        QScrollBar *bar = view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), bar->minimum());

        // Alt with the Latin key under each page's Russian letter opens it.
        auto *pages = control<QTabWidget>(*window, u"pages"_s);
        // Each pair is a key and the page index it opens; index 4, the about page, is not in this
        // list.
        const std::pair<Qt::Key, int> tabs[] = {
            {Qt::Key_I, 0}, {Qt::Key_Comma, 1}, {Qt::Key_P, 2}, {Qt::Key_L, 3}, {Qt::Key_B, 5}};
        for (const auto &[key, page] : tabs) {
            QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
            QCOMPARE(pages->currentIndex(), page);
        }
        window->close();
    }

    void cancelShowsWhileAConversionRunsAndStopsIt()
    {
        qputenv("BOXLIFT_FAKE_MODE", "slow");
        auto window = openWithConverter();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        writeFile(appPath(u"report.txt"_s), "x");
        // An existing report.html holding "old" makes Convert ask before writing over it.
        writeFile(appPath(u"report.html"_s), "old");
        control<QLineEdit>(*window, controls::kSourceFile)->setText(appPath(u"report.txt"_s));
        auto *cancel = control<QPushButton>(*window, u"cancelConversion"_s);
        QVERIFY(!cancel->isVisible());
        control(*window, kConvert)->setFocus();
        const qsizetype asked = questions_.asked.size();
        // Space on the focused Convert button starts the run.
        QTest::keyClick(control(*window, kConvert), Qt::Key_Space);
        QVERIFY(cancel->isVisible());
        // The old file was no result of this source: it was asked about.
        QCOMPARE(questions_.asked.size(), asked + 1);
        QVERIFY(questions_.asked.back().contains(appPath(u"report.html"_s)));
        // The greyed button hands the keyboard to the result, not to the
        // settings file's name, which typing would replace.
        QCOMPARE(window->focusWidget(), control(*window, u"resultText"_s));
        QVERIFY(control(*window, u"progress"_s)->isVisible());
        QVERIFY(!control(*window, kConvert)->isEnabled());
        // Cancel stops the sleeping script, and the outcome names the file left unchanged.
        QTest::mouseClick(cancel, Qt::LeftButton);
        waitWhileRunning(*window);
        qunsetenv("BOXLIFT_FAKE_MODE");
        QVERIFY(!cancel->isVisible());
        QVERIFY(control(*window, kConvert)->isEnabled());
        QCOMPARE(control<QLabel>(*window, u"outcome"_s)->text(),
                 u"Конвертирование отменено. Файл «%1» остался прежним."_s.arg(appPath(u"report.html"_s)));
        // The old bytes are still there after the cancel.
        QCOMPARE(readFile(appPath(u"report.html"_s)), QByteArray("old"));
        window->close();
    }

    void aboutPageIsLoadedBeforeItsFirstVisit()
    {
        auto window = open();
        boxliftpad::AboutView *view = window->aboutView();
        QCOMPARE(view->objectName(), u"aboutView"_s);
        // Loaded when the window is built, with one navigation, before page 4 has ever been shown.
        QVERIFY(view->isLoaded());
        QCOMPARE(view->navigations(), 1);
        QCOMPARE(view->source(), QUrl(u"qrc:/INDEX"_s));
        QCOMPARE(view->bodyBorderStyle(), u"none"_s);
        QCOMPARE(view->frameShape(), QFrame::NoFrame);
        const QString page = view->toPlainText();
        QVERIFY(page.startsWith(u"Конвертор псевдографических таблиц в html-формат"_s));
        QVERIFY(page.contains(u"Версии компонентов конвертора"_s));
        QVERIFY(page.contains(u"О программе"_s));
        QVERIFY(page.contains(u"Оболочка управляет утилитой конвертации и помогает формировать ini-файл настроек, "
                              "который утилита использует для своей работы. Описание всех настроек содержится во "
                              "всплывающих подсказках. Для осмысленной настройки многих параметров требуются "
                              "начальные знания html."_s));

        auto *pages = control<QTabWidget>(*window, u"pages"_s);
        pages->setCurrentIndex(1);
        // Showing another page counts no activation; showing page 4 counts one, and adds no
        // navigation since the page is already loaded.
        QCOMPARE(view->activations(), 0);
        pages->setCurrentIndex(4);
        QCOMPARE(view->navigations(), 1);
        QCOMPARE(view->activations(), 1);

        // A view that has fallen back is loaded again when its page is shown.
        view->release();
        pages->setCurrentIndex(0);
        pages->setCurrentIndex(4);
        QCOMPARE(view->navigations(), 2);
        QVERIFY(view->isLoaded());
        QCOMPARE(view->bodyBorderStyle(), u"none"_s);

        // ":/INDEX" reads the same resource the view loaded as qrc:/INDEX.
        const QByteArray html = readFile(u":/INDEX"_s);
        QVERIFY(html.contains("charset=\"utf-8\""));
        QVERIFY(html.contains("font-family: Verdana, Geneva, sans-serif;"));
        QVERIFY(html.contains("background-color: #FFD;"));
        window->close();
    }
};

// QTEST_MAIN creates the QApplication and runs the private slots in order, with init and cleanup
// around each. The .moc include is needed because WindowTest is a Q_OBJECT class declared in this
// .cpp.
QTEST_MAIN(WindowTest)
#include "qt_window_test.moc"
