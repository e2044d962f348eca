// The real window, driven through its widgets on the offscreen platform.

#include "aboutview.h"
#include "fields.h"
#include "hints.h"
#include "mainwindow.h"
#include "skins.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using boxliftpad::MainWindow;

namespace {

class FakeLauncher : public boxliftpad::Launcher {
public:
    explicit FakeLauncher(boxliftpad::LaunchResult result) : result_(std::move(result)) {}
    boxliftpad::LaunchResult execute(const boxliftpad::LaunchRequest &) override { return result_; }

private:
    boxliftpad::LaunchResult result_;
};

// Answers every modal message box with OK while it lives, noting each.
class BoxWatcher {
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    QList<Seen> seen;

    BoxWatcher()
    {
        timer_.callOnTimeout([this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Drags files onto the widget and drops them there; true when both the
// entry and the drop were taken.
bool dropUrls(QWidget *where, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(where, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(where, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

const QStringList kSettingControls = {
    u"sEdit9"_s,  u"sEdit10"_s, u"sEdit11"_s,     u"sEdit12"_s,    u"sEdit13"_s,     u"sEdit1"_s,     u"sEdit8"_s,
    u"sEdit14"_s, u"sEdit15"_s, u"sEdit16"_s,     u"sCheckBox2"_s, u"sEdit7"_s,      u"sEdit6"_s,     u"sEdit4"_s,
    u"sEdit3"_s,  u"sEdit5"_s,  u"sCheckBox3"_s,  u"sCheckBox4"_s, u"sCheckBox1"_s,  u"sComboBox1"_s,
};

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> appDir_;

    QString appPath(const QString &name) const { return appDir_->filePath(name); }

    std::unique_ptr<MainWindow> open(boxliftpad::LaunchResult launch = {})
    {
        return std::make_unique<MainWindow>(std::make_unique<FakeLauncher>(launch), appPath(u"boxliftpad"_s));
    }

    template <typename T = QWidget>
    static T *control(MainWindow &window, const QString &name)
    {
        T *widget = window.findChild<T *>(name);
        if (!widget)
            qWarning("no control %s", qPrintable(name));
        return widget;
    }

    static QString text(MainWindow &window, const QString &name)
    {
        if (auto *box = window.findChild<QComboBox *>(name))
            return box->currentText();
        return control<QLineEdit>(window, name)->text();
    }

private slots:
    void init() { appDir_ = std::make_unique<QTemporaryDir>(); }
    void cleanup() { appDir_.reset(); }

    void windowShapeAndSizeLimits()
    {
        auto window = open();
        QCOMPARE(window->windowTitle(), u"Конвертор псевдографических таблиц в html-формат"_s);
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(window->minimumHeight(), 400);
        QCOMPARE(window->maximumHeight(), 400);
        QCOMPARE(window->minimumWidth(), 600);
        QCOMPARE(window->size(), QSize(600, 400));
        window->resize(300, 700);
        QCOMPARE(window->size(), QSize(600, 400));
        window->resize(900, 100);
        QCOMPARE(window->size(), QSize(900, 400));

        const QPoint centre = window->screen()->availableGeometry().center();
        window->resize(600, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY((window->geometry().center() - centre).manhattanLength() <= 2);

        QCOMPARE(window->font().pixelSize(), 11);
        QVERIFY(window->font().families().startsWith(u"Tahoma"_s));
        QCOMPARE(control(*window, u"sPanel1"_s)->height(), 127);
        QCOMPARE(control(*window, u"sPanel2"_s)->height(), 25);
        for (const QString &name : {u"sButton1"_s, u"sButton2"_s, u"sButton3"_s})
            QCOMPARE(control(*window, name)->width(), 244);
        QVERIFY(control(*window, u"sButton1"_s)->font().bold());
        // The fields stretch with the window.
        const int narrow = control(*window, u"sFilenameEdit3"_s)->width();
        window->resize(800, 400);
        QApplication::processEvents();
        QCOMPARE(control(*window, u"sFilenameEdit3"_s)->width(), narrow + 200);
        window->close();
    }

    void captionsLabelsAndControls()
    {
        auto window = open();
        auto *pages = control<QTabWidget>(*window, u"sPageControl1"_s);
        QCOMPARE(pages->count(), 5);
        QCOMPARE(pages->currentIndex(), 0);
        const QStringList captions = {u"Стиль верхней и левой шапок"_s, u"Стиль таблиц"_s,
                                      u"Заголовок и нумерация"_s, u"Дополнительные параметры"_s, u"?"_s};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(pages->tabText(i), captions[i]);

        const auto labels = [](QWidget *parent) {
            QStringList texts;
            for (const QLabel *label : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
                texts.append(label->text());
            return texts;
        };
        QCOMPARE(labels(control(*window, u"sPanel1"_s)),
                 QStringList({u"Открыть:"_s, u"Сохранить как:"_s, u"Файл настроек:"_s}));
        const QList<QStringList> pageLabels = {
            {u"Количество строк верхней шапки:"_s, u"Количество столбцов левой шапки:"_s,
             u"Стиль ячеек шапок (атрибуты тегов <th>):"_s,
             u"Стиль содержимого ячеек шапок (открывающие теги внутри ячеек):"_s,
             u"Стиль содержимого ячеек шапок (закрывающие теги внутри ячеек):"_s},
            {u"Стиль таблиц (атрибуты тегов <table>):"_s, u"Стиль строк (атрибуты тегов <tr>):"_s,
             u"Стиль ячеек (атрибуты тегов <td>):"_s,
             u"Стиль содержимого ячеек (открывающие теги внутри ячеек):"_s,
             u"Стиль содержимого ячеек (закрывающие теги внутри ячеек):"_s},
            {u"Начинать нумерацию таблиц в файле с:"_s, u"Текст перед номером таблицы (заголовок):"_s,
             u"Стиль заголовка (атрибуты тега <caption>):"_s,
             u"Стиль содержимого заголовка (открывающие теги внутри заголовка):"_s,
             u"Стиль содержимого заголовка (закрывающие теги внутри заголовка):"_s},
            {u"Кодировка выходного файла:"_s},
        };
        for (int i = 0; i < pageLabels.size(); ++i) {
            QCOMPARE(labels(pages->widget(i)), pageLabels[i]);
            for (const QLabel *label : pages->widget(i)->findChildren<QLabel *>())
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }

        // Each control on its page, of its kind.
        const QList<QStringList> pageControls = {
            {u"sEdit9"_s, u"sUpDown2"_s, u"sEdit10"_s, u"sUpDown3"_s, u"sEdit11"_s, u"sEdit12"_s, u"sEdit13"_s},
            {u"sEdit1"_s, u"sEdit8"_s, u"sEdit14"_s, u"sEdit15"_s, u"sEdit16"_s},
            {u"sCheckBox2"_s, u"sEdit7"_s, u"sUpDown1"_s, u"sEdit6"_s, u"sEdit4"_s, u"sEdit3"_s, u"sEdit5"_s},
            {u"sCheckBox3"_s, u"sCheckBox4"_s, u"sCheckBox1"_s, u"sComboBox1"_s},
            {u"sWebBrowser1"_s},
        };
        for (int i = 0; i < pageControls.size(); ++i)
            for (const QString &name : pageControls[i])
                QVERIFY2(pages->widget(i)->isAncestorOf(control(*window, name)), qPrintable(name));
        for (const QString &name : {u"sFilenameEdit1"_s, u"sFilenameEdit2"_s, u"sFilenameEdit3"_s})
            QVERIFY(control<boxliftpad::FileNameEdit>(*window, name));
        const QList<std::pair<QString, QString>> upDowns = {
            {u"sUpDown2"_s, u"sEdit9"_s}, {u"sUpDown3"_s, u"sEdit10"_s}, {u"sUpDown1"_s, u"sEdit7"_s}};
        for (const auto &[arrows, field] : upDowns)
            QCOMPARE(control<boxliftpad::UpDown>(*window, arrows)->buddy()->objectName(), field);

        QCOMPARE(control<QPushButton>(*window, u"sButton1"_s)->text(), u"Конвертировать"_s);
        QCOMPARE(control<QPushButton>(*window, u"sButton2"_s)->text(), u"Сохранить настройки конвертирования"_s);
        QCOMPARE(control<QPushButton>(*window, u"sButton3"_s)->text(), u"Восстановить настройки по умолчанию"_s);
        QCOMPARE(control<QCheckBox>(*window, u"sCheckBox2"_s)->text(), u"Использовать заголовки и нумерацию таблиц"_s);
        QCOMPARE(control<QCheckBox>(*window, u"sCheckBox3"_s)->text(), u"Убирать пробелы вокруг содержимого ячеек"_s);
        // "&&" shows a single ampersand.
        QCOMPARE(control<QCheckBox>(*window, u"sCheckBox4"_s)->text(),
                 u"Вставлять пробел (символ &&nbsp;) в пустые ячейки"_s);
        QCOMPARE(control<QCheckBox>(*window, u"sCheckBox1"_s)->text(),
                 u"В качестве кавычек в содержимом ячеек использовать парные кавычки"_s);

        auto *codePage = control<QComboBox>(*window, u"sComboBox1"_s);
        QVERIFY(codePage->isEditable());
        QCOMPARE(codePage->count(), 3);
        QCOMPARE(QStringList({codePage->itemText(0), codePage->itemText(1), codePage->itemText(2)}),
                 QStringList({u"ALT"_s, u"WIN"_s, u"KOI"_s}));
        window->close();
    }

    void tabOrderRunsDownThePages()
    {
        auto window = open();
        QStringList expected = {u"sFilenameEdit1"_s, u"sFilenameEdit2"_s, u"sButton1"_s, u"sFilenameEdit3"_s,
                                u"sPageControl1"_s};
        expected += kSettingControls;
        expected += {u"sButton3"_s, u"sButton2"_s};

        QStringList chain;
        QWidget *first = control(*window, u"sFilenameEdit1"_s);
        QWidget *w = first;
        do {
            if (expected.contains(w->objectName()) && !chain.contains(w->objectName())
                && (w->focusPolicy() & Qt::TabFocus))
                chain.append(w->objectName());
            w = w->nextInFocusChain();
        } while (w != first);
        QCOMPARE(chain, expected);
        // The arrows take no focus of their own.
        QCOMPARE(control(*window, u"sUpDown2"_s)->focusPolicy(), Qt::NoFocus);
        window->close();
    }

    void firstStartThenDefaultsThenSave()
    {
        auto window = open();
        // Nothing loaded: empty fields, numbers 0, check boxes greyed, the
        // settings field names the missing default.ini in its warning colour.
        for (const QString &name : kSettingControls) {
            if (name.startsWith(u"sCheckBox"_s))
                QCOMPARE(control<QCheckBox>(*window, name)->checkState(), Qt::PartiallyChecked);
            else if (name == u"sEdit9"_s || name == u"sEdit10"_s || name == u"sEdit7"_s)
                QCOMPARE(text(*window, name), u"0"_s);
            else
                QVERIFY2(text(*window, name).isEmpty(), qPrintable(name));
        }
        QCOMPARE(control<QComboBox>(*window, u"sComboBox1"_s)->currentIndex(), -1);
        QCOMPARE(text(*window, u"sFilenameEdit3"_s), appPath(u"default.ini"_s));
        QVERIFY(control(*window, u"sFilenameEdit3"_s)->property("missingFile").toBool());

        {
            BoxWatcher boxes;
            QTest::mouseClick(control(*window, u"sButton2"_s), Qt::LeftButton);
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen[0].text, u"В настройках остались неинициализированные поля!"_s);
            QVERIFY(!QFile::exists(appPath(u"default.ini"_s)));
        }

        QTest::mouseClick(control(*window, u"sButton3"_s), Qt::LeftButton);
        const QList<std::pair<QString, QString>> defaults = {
            {u"sEdit9"_s, u"1"_s},
            {u"sEdit10"_s, u"0"_s},
            {u"sEdit11"_s, u"{}"_s},
            {u"sEdit12"_s, u"{}"_s},
            {u"sEdit13"_s, u"{}"_s},
            {u"sEdit1"_s, u"{align=\"center\" border=\"1\"}"_s},
            {u"sEdit8"_s, u"2 {bgcolor=\"#ccffff\"} {bgcolor=\"#ccffcc\"}"_s},
            {u"sEdit14"_s, u"{align=\"center\"}"_s},
            {u"sEdit15"_s, u"{}"_s},
            {u"sEdit16"_s, u"{}"_s},
            {u"sEdit7"_s, u"1"_s},
            {u"sEdit6"_s, u"{Табл. }"_s},
            {u"sEdit4"_s, u"{align=\"bottom\"}"_s},
            {u"sEdit3"_s, u"{<i>}"_s},
            {u"sEdit5"_s, u"{</i>}"_s},
            {u"sComboBox1"_s, u"WIN"_s},
        };
        for (const auto &[name, value] : defaults)
            QCOMPARE(text(*window, name), value);
        for (const QString &name : {u"sCheckBox1"_s, u"sCheckBox2"_s, u"sCheckBox3"_s, u"sCheckBox4"_s})
            QCOMPARE(control<QCheckBox>(*window, name)->checkState(), Qt::Checked);
        QVERIFY(control(*window, u"sFilenameEdit3"_s)->property("missingFile").toBool());

        BoxWatcher boxes;
        QTest::mouseClick(control(*window, u"sButton2"_s), Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].title, u"Boxliftpad"_s);
        QCOMPARE(boxes.seen[0].text, u"Не найден файл настроек утилиты! Будет создан новый."_s);
        QCOMPARE(boxes.seen[0].icon, QMessageBox::NoIcon);
        QCOMPARE(boxes.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        const QByteArray saved = readFile(appPath(u"default.ini"_s));
        QVERIFY(saved.startsWith("UpTH=1\r\nLeftTH=0\r\n"));
        QVERIFY(saved.contains("TextCaption={\x92\xA0\xA1\xAB. }\r\n"));
        QVERIFY(saved.endsWith("Recode=1\r\n"));
        QVERIFY(!control(*window, u"sFilenameEdit3"_s)->property("missingFile").toBool());
        window->close();
    }

    void settingsFileFillsTheControlsAtStart()
    {
        writeFile(appPath(u"default.ini"_s),
                  "UpTH=0x10\r\nLeftTH=3\r\nUseCaption=N\r\nTextCaption={\x92\xA0\xA1\xAB\xA8\xE6\xA0 }\r\n"
                  "UseLRaquo=Y\r\nRecode=2\r\n");
        auto window = open();
        QCOMPARE(text(*window, u"sEdit9"_s), u"16"_s);
        QCOMPARE(text(*window, u"sEdit10"_s), u"3"_s);
        QCOMPARE(text(*window, u"sEdit6"_s), u"{Таблица }"_s);
        QCOMPARE(text(*window, u"sComboBox1"_s), u"KOI"_s);
        QCOMPARE(control<QCheckBox>(*window, u"sCheckBox2"_s)->checkState(), Qt::Unchecked);
        QCOMPARE(control<QCheckBox>(*window, u"sCheckBox1"_s)->checkState(), Qt::Checked);
        QVERIFY(!control(*window, u"sFilenameEdit3"_s)->property("missingFile").toBool());
        // The arrows go on from the loaded number.
        QTest::keyClick(control(*window, u"sEdit9"_s), Qt::Key_Up);
        QCOMPARE(text(*window, u"sEdit9"_s), u"17"_s);
        window->close();
    }

    void storedWidthIsKeptAtLeast600_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("width");
        QTest::newRow("none") << QByteArray() << 600;
        QTest::newRow("300") << QByteArray("[DIMENSIONS]\r\nWidth=300\r\n") << 600;
        QTest::newRow("hex") << QByteArray("[DIMENSIONS]\r\nWidth=0x320\r\n") << 800;
        QTest::newRow("junk") << QByteArray("[DIMENSIONS]\r\nWidth=wide\r\n") << 600;
    }

    void storedWidthIsKeptAtLeast600()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, width);
        if (!config.isEmpty())
            writeFile(appPath(u"boxliftpad.cfg"_s), config);
        auto window = open();
        QCOMPARE(window->width(), width);
        QCOMPARE(window->height(), 400);
        window->close();
        QVERIFY(readFile(appPath(u"boxliftpad.cfg"_s)).contains("Width=" + QByteArray::number(width) + "\r\n"));
    }

    void checkBoxesToggleButNeverReturnToUnset()
    {
        auto window = open();
        for (const QString &name : {u"sCheckBox1"_s, u"sCheckBox2"_s, u"sCheckBox3"_s, u"sCheckBox4"_s}) {
            auto *box = control<QCheckBox>(*window, name);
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
        auto *field = control<QLineEdit>(*window, u"sEdit10"_s);
        auto *arrows = control<boxliftpad::UpDown>(*window, u"sUpDown3"_s);
        const struct {
            QString typed;
            int key;
            QString shown;
        } cases[] = {
            {u"41"_s, Qt::Key_Up, u"42"_s},
            {u"41"_s, Qt::Key_Down, u"40"_s},
            {u"0"_s, Qt::Key_Down, u"0"_s},
            {u"2147483647"_s, Qt::Key_Up, u"2147483647"_s},
            {u"99999999999"_s, Qt::Key_Down, u"2147483646"_s},
            {u"abc"_s, Qt::Key_Up, u"2147483647"_s}, // from the arrows' last number
        };
        for (const auto &c : cases) {
            field->clear();
            QTest::keyClicks(field, c.typed);
            QCOMPARE(field->text(), c.typed); // any text can be typed
            QTest::keyClick(field, Qt::Key(c.key));
            QCOMPARE(field->text(), c.shown);
        }
        field->setText(u"7"_s);
        QTest::mouseClick(arrows->findChild<QWidget *>(u"up"_s), Qt::LeftButton);
        QCOMPARE(field->text(), u"8"_s);
        QTest::mouseClick(arrows->findChild<QWidget *>(u"down"_s), Qt::LeftButton);
        QCOMPARE(field->text(), u"7"_s);
        window->close();
    }

    void fileNameFields()
    {
        auto window = open();
        auto *field = control<QLineEdit>(*window, u"sFilenameEdit2"_s);
        QTest::keyClicks(field, QString(300, u'a'));
        QCOMPARE(field->text().size(), 255);
        // Set by the program (a dropped path), a longer name stays whole.
        const QString longName = QString(300, u'b');
        QVERIFY(dropUrls(window.get(), {QUrl::fromLocalFile(u"/"_s + longName)}));
        QCOMPARE(text(*window, u"sFilenameEdit1"_s), u"/"_s + longName);

        QCOMPARE(boxliftpad::dialogNameFilters(u"All files (*.*)|*.*|Текстовые файлы (*.txt)|*.txt"_s),
                 QStringList({u"All files (*)"_s, u"Текстовые файлы (*.txt)"_s}));
        QCOMPARE(boxliftpad::dialogNameFilters(u"Файл конфигурации (*.ini)|*.ini|All files (*.*)|*.*"_s),
                 QStringList({u"Файл конфигурации (*.ini)"_s, u"All files (*)"_s}));
        QCOMPARE(boxliftpad::dialogNameFilters(u"Text|*.txt"_s), QStringList({u"Text (*.txt)"_s}));
        window->close();
    }

    void dropOfThreeFilesTakesTheFirst_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("window") << u"Form1"_s;
        QTest::newRow("text field") << u"sEdit11"_s;
        QTest::newRow("destination field") << u"sFilenameEdit2"_s;
        QTest::newRow("about view") << u"sWebBrowser1"_s;
    }

    void dropOfThreeFilesTakesTheFirst()
    {
        QFETCH(QString, target);
        auto window = open();
        QList<QUrl> urls;
        for (const QString &name : {u"report.txt"_s, u"second.txt"_s, u"third.txt"_s}) {
            writeFile(appPath(name), "x");
            urls.append(QUrl::fromLocalFile(appPath(name)));
        }
        QWidget *where = target == window->objectName() ? window.get() : control(*window, target);
        QVERIFY(dropUrls(where, urls));
        QCOMPARE(text(*window, u"sFilenameEdit1"_s), appPath(u"report.txt"_s));
        QVERIFY(text(*window, u"sFilenameEdit2"_s).isEmpty());
        QVERIFY(text(*window, u"sEdit11"_s).isEmpty());
        QCOMPARE(text(*window, u"sFilenameEdit3"_s), appPath(u"default.ini"_s));
        window->close();
    }

    void messagesAndErrorsLeaveTheWindowOpen()
    {
        writeFile(appPath(u"default.ini"_s), "UpTH=1\r\n");
        writeFile(appPath(u"report.txt"_s), "x");
        auto window = open({2, u"No such file or directory"_s});
        window->show();
        {
            BoxWatcher boxes;
            QTest::mouseClick(control(*window, u"sButton1"_s), Qt::LeftButton);
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen[0].text, u"Исходный файл не указан"_s);
            QCOMPARE(boxes.seen[0].icon, QMessageBox::NoIcon);
        }
        control<QLineEdit>(*window, u"sFilenameEdit1"_s)->setText(appPath(u"report.txt"_s));
        BoxWatcher boxes;
        QTest::mouseClick(control(*window, u"sButton1"_s), Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].title, u"Boxliftpad"_s);
        QCOMPARE(boxes.seen[0].text, u"System Error.  Code: 2.\nNo such file or directory"_s);
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(text(*window, u"sFilenameEdit2"_s), appPath(u"report.html"_s));
        QVERIFY(window->isVisible());
        window->close();
    }

    void hintTexts()
    {
        auto window = open();
        const auto hint = [&](const QString &name) { return control(*window, name)->property("hint").toString(); };
        QCOMPARE(hint(u"sFilenameEdit1"_s),
                 u"Перетащите <b>исходный файл</b> на форму,<br>\r\nили откройте его с помощью пиктограммы справа."_s);
        QCOMPARE(hint(u"sEdit9"_s),
                 u"Количество строк таблицы, в которых вместо тега <<td> для ячеек<br>будет использоваться тег <<th>"_s);
        QCOMPARE(hint(u"sEdit6"_s),
                 u"Формат записи:<br><br>\r\n{Таблица № }<br><br>\r\n\r\n"
                 "Если текст не задаётся, в поле должны стоять пустые фигурные скобки {}."_s);
        QCOMPARE(hint(u"sButton3"_s), u"<b>Восстановить</b> настройки утилиты конвертирования по умолчанию.<br><br>\r\n"
                                      "После восстановления не забудьте их сохранить!"_s);
        QCOMPARE(hint(u"sEdit16"_s),
                 u"Формат записи:<br><br>\r\n"
                 "N {<</тег2><</тег1> ...} {<</тег2><</тег1> ...}...<br>\r\n"
                 "где N - количество (1-255) последующих блоков тегов, обозначенных фигурными скобками.<br><br>\r\n"
                 "\r\n"
                 "Первый блок тегов применяется внутри первого тега <<td> строки таблицы, второй - внутри второго и т.д.<br>\r\n"
                 "После того, как будет использован последний блок тегов, осуществится переход к первому блоку.<br><br>\r\n"
                 "\r\n"
                 "Если используется только один блок тегов, число N можно опустить.<br>\r\n"
                 "Если теги не используются, в поле должны стоять пустые фигурные скобки {}."_s);
        QCOMPARE(hint(u"sEdit1"_s), hint(u"sEdit4"_s));

        const QStringList hinted = {u"sFilenameEdit1"_s, u"sFilenameEdit2"_s, u"sFilenameEdit3"_s, u"sButton1"_s,
                                    u"sButton2"_s, u"sButton3"_s};
        for (const QString &name : hinted + kSettingControls) {
            if (name == u"sCheckBox2"_s) {
                QVERIFY(control(*window, name)->toolTip().isEmpty());
                continue;
            }
            QVERIFY2(!hint(name).isEmpty() && !hint(name).endsWith(u"\r\n"_s), qPrintable(name));
            QCOMPARE(control(*window, name)->toolTip(), boxliftpad::hintToRichText(hint(name)));
        }
        for (const QString &name : {u"sUpDown1"_s, u"sUpDown2"_s, u"sUpDown3"_s, u"sWebBrowser1"_s, u"sTabSheet1"_s})
            QVERIFY(control(*window, name)->toolTip().isEmpty());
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
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(field, &help);
            return field;
        };
        QWidget *longHint = showHintOf(u"sEdit11"_s);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->shownFor(), longHint);
        QVERIFY(popup->width() <= 600);
        QVERIFY(popup->width() > 500);
        QTest::qWait(200);
        QVERIFY(popup->isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(longHint, &leave);
        QVERIFY(!popup->isVisible());

        showHintOf(u"sEdit7"_s);
        QVERIFY(popup->isVisible());
        QVERIFY(popup->width() < 400);
        window->close();
    }

    void skinSubmenuListsAndAppliesSkins()
    {
        QVERIFY(QDir(appDir_->path()).mkdir(u"Skins"_s));
        writeFile(appPath(u"Skins/Dark.qss"_s), "QWidget { background-color: black; }");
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
        QCOMPARE(skinMenu->actions().size(), items.size() + (items.size() - 1) / 20);
        QVERIFY(radioItems.first()->isChecked());

        radioItems[items.indexOf(u"Dark"_s)]->trigger();
        QCOMPARE(window->skins().skinName(), u"Dark"_s);
        QVERIFY(qApp->styleSheet().contains(u"black"_s));
        skinMenu->aboutToShow();
        for (QAction *action : skinMenu->actions())
            if (!action->isSeparator())
                QCOMPARE(action->isChecked(), action->text() == u"Dark"_s);

        window->close();
        QVERIFY(readFile(appPath(u"boxliftpad.cfg"_s)).contains("SkinName=Dark\r\n"));
        menu.reset();
        window.reset();
        window = open();
        QCOMPARE(window->skins().skinName(), u"Dark"_s);
        window->skins().setSkinName(u"iOS4 (внутренний)"_s);
        QVERIFY(qApp->styleSheet().contains(u"QTabBar::tab"_s));
        window->close();
    }

    void aboutPageIsLoadedBeforeItsFirstVisit()
    {
        auto window = open();
        boxliftpad::AboutView *view = window->aboutView();
        QCOMPARE(view->objectName(), u"sWebBrowser1"_s);
        QVERIFY(view->readyState() >= 2);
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

        auto *pages = control<QTabWidget>(*window, u"sPageControl1"_s);
        pages->setCurrentIndex(1);
        QCOMPARE(view->activations(), 0);
        pages->setCurrentIndex(4);
        QCOMPARE(view->navigations(), 1);
        QCOMPARE(view->activations(), 1);

        // A view that has fallen back is loaded again when its page is shown.
        view->release();
        pages->setCurrentIndex(0);
        pages->setCurrentIndex(4);
        QCOMPARE(view->navigations(), 2);
        QVERIFY(view->readyState() >= 2);
        QCOMPARE(view->bodyBorderStyle(), u"none"_s);

        const QByteArray html = readFile(u":/INDEX"_s);
        QVERIFY(html.contains("charset=\"utf-8\""));
        QVERIFY(html.contains("font-family: Verdana, Geneva, sans-serif;"));
        QVERIFY(html.contains("background-color: #FFD;"));
        window->close();
    }
};

QTEST_MAIN(WindowTest)
#include "qt_window_test.moc"
