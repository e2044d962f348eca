// How the window looks and answers the keyboard under every skin, on the
// offscreen platform. Controls are found by their kind and their captions,
// so the tests hold whatever the controls are named.

#include "aboutview.h"
#include "conversion.h"
#include "fields.h"
#include "hints.h"
#include "mainwindow.h"
#include "question_answerer.h"
#include "skins.h"
#include "translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <memory>
#include <tuple>

using namespace Qt::Literals::StringLiterals;
using boxliftpad::MainWindow;

namespace {

class FakeLauncher : public boxliftpad::Launcher {
public:
    boxliftpad::LaunchResult execute(const boxliftpad::LaunchRequest &) override
    {
        ++starts;
        return {};
    }
    QString locate(const QString &, QStringList &) const override { return QString(); }
    int starts = 0;
};

// Runs `answer` on each modal window that opens while it lives, once per
// window, and keeps what it saw.
class ModalWatcher {
public:
    // The timer polls every 5 ms. Polling lets the answer run from inside a modal event loop that
    // the code under test starts, as long as the watcher exists before that loop begins.
    explicit ModalWatcher(std::function<void(QWidget *)> answer) : answer_(std::move(answer))
    {
        // Each tick reads the active modal widget. Nothing is recorded when there is none or it is
        // still hidden, so ticks between dialogs do nothing.
        timer_.callOnTimeout([this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            // The window is recorded before answer_ runs, so `seen` keeps it even if the answer
            // closes or deletes it. The QPointer then turns null, but it still counts toward the
            // size.
            seen.append(modal);
            answer_(modal);
        });
        // The timer starts in the constructor and stops when the member is destroyed, so the watch
        // covers exactly the watcher's lifetime.
        timer_.start(5);
    }
    QList<QPointer<QWidget>> seen;

private:
    std::function<void(QWidget *)> answer_;
    QTimer timer_;
};

// Relative luminance and contrast of sRGB colours, worked out here rather
// than taken from the code under test.
double luminance(QRgb rgb)
{
    // Decodes an 8-bit sRGB channel to linear light. The value is scaled to 0..1, then goes
    // through the straight segment up to 0.04045 or the 2.4 power curve above it. 255 gives 1.0
    // and 0 gives 0.0.
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // A weighted sum of the linear channels: white gives 1.0 and black gives 0.0.
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

// Larger over smaller, so the ratio is never below 1 whatever the argument order. Black on white
// gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1. The thresholds 4.5 and 3.0 used
// below are measured on this scale.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Sums up one grabbed area as two opaque RGB colours.
struct Drawn {
    QRgb background; // the commonest colour of the area
    QRgb ink;        // the colour that stands out most from it
    // The :: calls the free function of the same name rather than recursing into this member.
    double contrast() const { return ::contrast(background, ink); }
};

// What the window shows in an area of one of its widgets: the whole window
// is drawn, so backgrounds painted by parents count.
Drawn drawnIn(QWidget *widget, const QRect &area)
{
    // The conversion to RGB32 makes every grab the same pixel format before colours are counted.
    QWidget *window = widget->window();
    const QImage image =
        window->grab(QRect(widget->mapTo(window, area.topLeft()), area.size())).toImage().convertToFormat(
            QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    // A zero-sized area leaves counts empty and yields black on black, with contrast 1.
    Drawn drawn{0, 0};
    int most = -1;
    // The background is the most frequent colour. A tie goes to whichever colour QHash iterates
    // first, and that order is unspecified.
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > most) {
            most = it.value();
            drawn.background = it.key();
        }
    // Ink starts equal to the background, at contrast 1, so a single-colour area reports 1 and
    // fails every threshold used here.
    drawn.ink = drawn.background;
    // Keeps the one colour with the highest contrast against the background, however few pixels it
    // covers, so even a single antialiased pixel can decide the ink.
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (contrast(it.key(), drawn.background) > drawn.contrast())
            drawn.ink = it.key();
    return drawn;
}

// The area of a widget that holds its text, away from frames and boxes.
QRect textArea(QWidget *widget)
{
    // For a check box only the caption part counts, so the indicator square's own colours are not
    // taken for text or background. Where the caption sits is up to the style.
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    }
    // A label has no frame, so its whole rect counts as text area.
    if (qobject_cast<QLabel *>(widget))
        return widget->rect();
    // Any other widget loses 4 pixels on each side: a 100x30 field gives a 92x22 area at (4,4).
    return widget->rect().adjusted(4, 4, -4, -4);
}

// Returns the first child, in findChildren order, that passes the predicate, or null when none
// does. The search is recursive and includes hidden widgets.
template <typename T>
T *firstWith(QWidget &window, const std::function<bool(T *)> &wanted)
{
    for (T *widget : window.findChildren<T *>())
        if (wanted(widget))
            return widget;
    return nullptr;
}

// Returns null when no push button carries the caption. Buttons on pages not currently shown are
// searched too.
QPushButton *buttonCaptioned(QWidget &window, const QString &caption)
{
    // Captions are compared as shown: the "&" before an Alt letter is not.
    return firstWith<QPushButton>(window, [&](QPushButton *b) { return QString(b->text()).remove(u'&') == caption; });
}

// A dark skin as a user might write one.
const QByteArray kNightSheet = "QWidget { background-color: #202124; color: #e8eaed; }\n"
                               "QLineEdit { background-color: #303134; border: 1px solid #5f6368; }\n";

} // namespace

// Each test gets a fresh temporary directory in init, and cleanup removes it, so files one test
// writes never reach the next. Each data-driven test pairs a _data function with the test of the
// same name, and runs once per row.
class LookTest : public QObject {
    Q_OBJECT

private:
    // Exists only between init and cleanup, and open() dereferences it, so windows may be opened
    // only inside a test.
    std::unique_ptr<QTemporaryDir> appDir_;
    QuestionAnswerer questions_;

    // A window on a fresh application directory; its settings field names a
    // settings file that does not exist.
    std::unique_ptr<MainWindow> open(FakeLauncher **launcher = nullptr)
    {
        // The window takes ownership of the launcher. The raw pointer handed back stays valid only
        // while that window lives.
        auto fake = std::make_unique<FakeLauncher>();
        if (launcher)
            *launcher = fake.get();
        auto window = std::make_unique<MainWindow>(std::move(fake), appDir_->filePath(u"boxliftpad"_s));
        window->show();
        // An unexposed window only produces a warning. Grabs and key presses later in the test
        // then fail on their own checks.
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
        return window;
    }

    // Finds the file field whose "missingFile" property is true, or null when no field is flagged.
    static boxliftpad::FileNameEdit *missingFileField(MainWindow &window)
    {
        return firstWith<boxliftpad::FileNameEdit>(
            window, [](boxliftpad::FileNameEdit *f) { return f->property("missingFile").toBool(); });
    }

private slots:
    // The program sets its font on the whole application (main.cpp).
    void initTestCase() { QApplication::setFont(boxliftpad::shellFont()); }
    // Each test starts with a new empty directory; cleanup deletes it and everything written into
    // it.
    void init() { appDir_ = std::make_unique<QTemporaryDir>(); }
    void cleanup() { appDir_.reset(); }

    // One row for the built-in skin, one per Qt style this platform offers, and one named Night
    // for the style sheet this test writes.
    void everySkinKeepsTextReadable_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("built-in") << boxliftpad::SkinManager::builtInName();
        for (const QString &style : QStyleFactory::keys())
            QTest::newRow(qPrintable(style)) << style;
        QTest::newRow("dark style sheet") << u"Night"_s;
    }

    void everySkinKeepsTextReadable()
    {
        QFETCH(QString, skin);
        // The sheet is written into the application directory on every row, before the window
        // opens.
        QFile sheet(appDir_->filePath(u"Night.qss"_s));
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.write(kNightSheet);
        sheet.close();

        auto window = open();
        window->skins().setSkinName(skin);
        // The settings field shows its warning colour for a missing file.
        window->findChild<QLineEdit *>(boxliftpad::controls::kSettingsFile)->setText(appDir_->filePath(u"missing.ini"_s));
        // Processing events lets the skin and the field's new text take effect before the palette
        // is read and the window is grabbed.
        QApplication::processEvents();

        // The application-wide palette, as the chosen skin left it. The role-contrast checks below
        // run for every row.
        const QPalette palette = QApplication::palette();
        if (skin == boxliftpad::SkinManager::builtInName()) {
            // Every colour is the skin's own: none is left to the desktop,
            // whose text colours may be meant for dark backgrounds.
            QCOMPARE(palette, boxliftpad::SkinManager::builtInPalette());
            // NoRole is skipped; every other role must be set explicitly in the Active group.
            for (int role = 0; role < QPalette::NColorRoles; ++role)
                if (role != QPalette::NoRole)
                    QVERIFY(palette.isBrushSet(QPalette::Active, QPalette::ColorRole(role)));
        }
        // Selected text is shown only for a while; Qt's own palettes give
        // it less contrast than body text.
        for (const auto &[text, base, least] : {std::tuple{QPalette::Text, QPalette::Base, 4.5},
                                                {QPalette::WindowText, QPalette::Window, 4.5},
                                                {QPalette::ButtonText, QPalette::Button, 4.5},
                                                {QPalette::ToolTipText, QPalette::ToolTipBase, 4.5},
                                                {QPalette::HighlightedText, QPalette::Highlight, 3.0}})
            QVERIFY2(contrast(palette.color(text).rgb(), palette.color(base).rgb()) >= least,
                     qPrintable(u"palette roles %1 on %2"_s.arg(int(text)).arg(int(base))));

        // A visible plain line edit, not a file field, stands for ordinary text entry. It gets
        // sample text so that there is ink to measure.
        auto *field = firstWith<QLineEdit>(
            *window, [](QLineEdit *e) { return !qobject_cast<boxliftpad::FileNameEdit *>(e) && e->isVisible(); });
        QVERIFY(field);
        field->setText(u"{align=\"center\"}"_s);
        // Only widgets on the current page are visible, so page 2 is made current to find a
        // visible check box, then page 0 for the rest.
        auto *pages = window->findChild<QTabWidget *>();
        pages->setCurrentIndex(2);
        auto *check = firstWith<QCheckBox>(*window, [](QCheckBox *b) { return b->isVisible(); });
        QVERIFY(check);
        pages->setCurrentIndex(0);
        // The label is looked up with page 0 current, and it must be visible and have text so that
        // something is drawn.
        auto *label = firstWith<QLabel>(*window, [](QLabel *l) { return l->isVisible() && !l->text().isEmpty(); });
        auto *missing = missingFileField(*window);
        QVERIFY(missing);
        // A missing-file field with empty text would give no ink to measure.
        QVERIFY(!missing->text().isEmpty());

        // Every area is grabbed now, with page 0 current. The missing-file area leaves out a strip
        // on its right as wide as the field is tall. The button is looked up twice, and a null
        // result is not checked before use.
        const QList<std::pair<const char *, Drawn>> shown = {
            {"label", drawnIn(label, textArea(label))},
            {"text field", drawnIn(field, textArea(field))},
            {"missing-file field", drawnIn(missing, textArea(missing).adjusted(0, 0, -missing->height(), 0))},
            {"button", drawnIn(buttonCaptioned(*window, u"Конвертировать"_s),
                               textArea(buttonCaptioned(*window, u"Конвертировать"_s)))},
        };
        // Each area needs at least 4.5, the same level the body-text palette roles must reach.
        for (const auto &[what, drawn] : shown)
            QVERIFY2(drawn.contrast() >= 4.5, qPrintable(u"%1: %2 on %3, contrast %4"_s.arg(
                                                  QString::fromLatin1(what), QColor(drawn.ink).name(),
                                                  QColor(drawn.background).name())
                                                  .arg(drawn.contrast())));
        // The check box sits on page 2, so that page is made current and painted before it is
        // grabbed.
        pages->setCurrentIndex(2);
        QApplication::processEvents();
        const Drawn box = drawnIn(check, textArea(check));
        QVERIFY2(box.contrast() >= 4.5, qPrintable(QColor(box.ink).name() + u" on "_s + QColor(box.background).name()));
        // The about page brings its own light background.
        pages->setCurrentIndex(4);
        QApplication::processEvents();
        // AboutView has a viewport, so it is a scroll area, and its page content is painted on
        // that viewport.
        QWidget *about = window->findChild<boxliftpad::AboutView *>()->viewport();
        const Drawn page = drawnIn(about, about->rect().adjusted(4, 4, -4, -4));
        QVERIFY2(page.contrast() >= 4.5, qPrintable(QColor(page.ink).name() + u" on "_s + QColor(page.background).name()));

        // The missing-file colour is a red tint of the field's own
        // background: the light pink under the built-in skin.
        const QColor tint(drawnIn(missing, textArea(missing).adjusted(0, 0, -missing->height(), 0)).background);
        const QColor normal(drawnIn(field, textArea(field)).background);
        // The tint counts as red only when red exceeds green by more than 20: 255,221,221 passes
        // with a margin of 34.
        QVERIFY2(tint.red() > tint.green() + 20, qPrintable(tint.name()));
        // The tint must differ from the plain field's background, or the warning would not show.
        QVERIFY2(tint != normal, qPrintable(tint.name()));
        if (skin == boxliftpad::SkinManager::builtInName())
            QCOMPARE(tint, QColor(255, 221, 221));
        window->close();
    }

    // Besides normal pairs, the rows include clashing ones (dark on dark, light on light, text
    // equal to base), where the function has to pick its own text colour to reach 4.5.
    void missingFileColourFollowsTheFieldsPalette_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("text");
        QTest::newRow("white field") << QColor(255, 255, 255) << QColor(0, 0, 0);
        QTest::newRow("dark field") << QColor(0x24, 0x24, 0x24) << QColor(0xf0, 0xf0, 0xf0);
        QTest::newRow("dark field, dark text") << QColor(0x24, 0x24, 0x24) << QColor(0x30, 0x30, 0x30);
        QTest::newRow("light field, light text") << QColor(0xf8, 0xf8, 0xf8) << QColor(0xe0, 0xe0, 0xe0);
        QTest::newRow("mid grey field") << QColor(0x80, 0x80, 0x80) << QColor(0x80, 0x80, 0x80);
    }

    void missingFileColourFollowsTheFieldsPalette()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        // Only Base and Text are set; every other role keeps the default QPalette colour.
        QPalette palette;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Text, text);
        // false asks for colours derived from the palette; the call with true below asks for the
        // built-in skin's.
        const boxliftpad::MissingFileColors colours = boxliftpad::missingFileColors(palette, false);
        QVERIFY(contrast(colours.text.rgb(), colours.background.rgb()) >= 4.5);
        QVERIFY(colours.background.red() > colours.background.green());
        // Lightness stays on the field's side, so the field still belongs
        // to its skin.
        QCOMPARE(colours.background.lightnessF() >= 0.4, base.lightnessF() >= 0.5);
        if (base == Qt::white)
            QCOMPARE(colours.background, QColor(255, 221, 221));

        const boxliftpad::MissingFileColors builtIn = boxliftpad::missingFileColors(palette, true);
        // With true, the background is the fixed pink whatever the palette holds.
        QCOMPARE(builtIn.background, QColor(255, 221, 221));
        QVERIFY(contrast(builtIn.text.rgb(), builtIn.background.rgb()) >= 4.5);
    }

    void builtInSkinSetsEveryColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void builtInSkinSetsEveryColour()
    {
        QFETCH(bool, dark);
        const QPalette palette = boxliftpad::SkinManager::builtInPalette(dark);
        // The dark variant's window lightness must be below 128 out of 255, and the light
        // variant's at or above it.
        QCOMPARE(palette.color(QPalette::Window).lightness() < 128, dark);
        QVERIFY(contrast(palette.color(QPalette::Text).rgb(), palette.color(QPalette::Base).rgb()) >= 4.5);
        QVERIFY(contrast(palette.color(QPalette::WindowText).rgb(), palette.color(QPalette::Window).rgb()) >= 4.5);
        // Every colour group and every role except NoRole must be set explicitly.
        for (int group = 0; group < QPalette::NColorGroups; ++group)
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                if (role == QPalette::NoRole)
                    continue;
                QVERIFY2(palette.isBrushSet(QPalette::ColorGroup(group), QPalette::ColorRole(role)),
                         qPrintable(u"group %1 role %2"_s.arg(group).arg(role)));
            }
        // Disabled text differs from enabled text but can still be read.
        for (const auto &[text, base] : {std::pair{QPalette::Text, QPalette::Base},
                                         {QPalette::WindowText, QPalette::Window},
                                         {QPalette::ButtonText, QPalette::Button}}) {
            // Disabled text must differ from active text yet still reach 3.0 against the disabled
            // background.
            QVERIFY(palette.color(QPalette::Disabled, text) != palette.color(QPalette::Active, text));
            QVERIFY(contrast(palette.color(QPalette::Disabled, text).rgb(),
                             palette.color(QPalette::Disabled, base).rgb())
                    >= 3.0);
        }
    }

    void builtInSkinTakesItsDarkVariantOnADarkDesktop()
    {
        // The desktop-dark setting is static and is reset near the end. A check failing before
        // then returns early and leaves it set.
        boxliftpad::SkinManager::setDesktopDark(true);
        auto window = open();
        window->skins().setSkinName(boxliftpad::SkinManager::builtInName());
        QCOMPARE(QApplication::palette(), boxliftpad::SkinManager::builtInPalette(true));
        QVERIFY(qApp->styleSheet().contains(u"background-color: #2a2f37"_s));
        // The skins can be chosen from a button in sight, not only from the
        // context menu.
        auto *button = window->findChild<QToolButton *>(u"skinButton"_s);
        QVERIFY(button && button->isVisible() && button->menu());
        boxliftpad::SkinManager::setDesktopDark(false);
        // The skin name is set again so that the skin picks the light variant after the desktop
        // change.
        window->skins().setSkinName(boxliftpad::SkinManager::builtInName());
        QCOMPARE(QApplication::palette(), boxliftpad::SkinManager::builtInPalette(false));
        window->close();
    }

    // The same rows as the readability test, but without the Night style sheet.
    void tabsFitAtTheMinimumWidth_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("built-in") << boxliftpad::SkinManager::builtInName();
        for (const QString &style : QStyleFactory::keys())
            QTest::newRow(qPrintable(style)) << style;
    }

    void tabsFitAtTheMinimumWidth()
    {
        QFETCH(QString, skin);
        auto window = open();
        window->skins().setSkinName(skin);
        // The test also checks that the window really took the minimum width, or the tab checks
        // would not run at that width.
        window->resize(MainWindow::kMinWidth, window->height());
        QApplication::processEvents();
        QCOMPARE(window->width(), MainWindow::kMinWidth);

        auto *pages = window->findChild<QTabWidget *>();
        QTabBar *bar = pages->tabBar();
        // Six tabs are expected, and each is made current in turn, because the current tab may be
        // drawn at a different size.
        QCOMPARE(bar->count(), 6);
        for (int i = 0; i < bar->count(); ++i) {
            pages->setCurrentIndex(i);
            QApplication::processEvents();
            for (int tab = 0; tab < bar->count(); ++tab) {
                const QRect shown = bar->tabRect(tab);
                QVERIFY2(bar->rect().contains(shown), qPrintable(bar->tabText(tab)));
                // The tab must be wider than its text's advance in the bar's font, so the text is
                // not cut short.
                QVERIFY2(shown.width() > bar->fontMetrics().horizontalAdvance(bar->tabText(tab)),
                         qPrintable(bar->tabText(tab)));
                // Mapped into the tab widget's coordinates, the tab must also fit inside the tab
                // widget.
                QVERIFY(pages->rect().contains(QRect(bar->mapTo(pages, shown.topLeft()), shown.size())));
            }
            // No scroll arrows: every tab shows whole, whichever is current.
            QVERIFY(bar->sizeHint().width() <= bar->width());
            // The tool buttons inside a QTabBar are its scroll arrows, so none of them may be
            // visible.
            for (QToolButton *arrow : bar->findChildren<QToolButton *>())
                QVERIFY(!arrow->isVisible());
        }
        window->close();
    }

    void eachHintBoxFitsItsOwnText()
    {
        auto window = open();
        boxliftpad::HintPopup *popup = window->hintPopup();
        // The line count is the number of "<br>" in the tip, so a one-line tip counts 0.
        const auto lines = [](QWidget *w) { return w->toolTip().count(u"<br>"_s); };
        // The hinted controls with the most and the fewest lines.
        QWidget *tall = nullptr;
        QWidget *short_ = nullptr;
        // Only visible controls that have a tip are counted. On a tie, the control found first is
        // kept.
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (w->toolTip().isEmpty() || !w->isVisible())
                continue;
            if (!tall || lines(w) > lines(tall))
                tall = w;
            if (!short_ || lines(w) < lines(short_))
                short_ = w;
        }
        QVERIFY(tall && short_);
        // At least one tip must have five lines or more (four breaks), and another must have one
        // line.
        QVERIFY(lines(tall) >= 4);
        QCOMPARE(lines(short_), 0);
        // Sends a tool-tip help event at (5,5) in the control. The result is the popup's height if
        // the popup is then visible for that control, otherwise -1.
        const auto heightFor = [&](QWidget *control) {
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), control->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(control, &help);
            QApplication::processEvents();
            return popup->isVisible() && popup->shownFor() == control ? popup->height() : -1;
        };
        // The order short, tall, short, tall checks that the popup shrinks back after a tall text
        // and grows to the same height again. A box that only ever grows would fail shortAfter.
        const int shortFirst = heightFor(short_);
        const int tallHeight = heightFor(tall);
        const int shortAfter = heightFor(short_);
        QVERIFY(shortFirst > 0);
        QVERIFY2(tallHeight > 2 * shortFirst, qPrintable(u"%1 / %2"_s.arg(tallHeight).arg(shortFirst)));
        QCOMPARE(shortAfter, shortFirst);
        QCOMPARE(heightFor(tall), tallHeight);
        // The box is as tall as its text and frame need, no more.
        QCOMPARE(popup->height(), popup->heightForWidth(popup->width()));
        window->close();
    }

    void qtTextsAreRussian()
    {
        const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!QFile::exists(translations + u"/qtbase_ru.qm"_s))
            QSKIP("Qt's Russian translation is not installed (qt6-translations-l10n)");
        // Once the .qm file exists, installing must succeed, and three known Qt strings must then
        // come out translated.
        QVERIFY(boxliftpad::installQtTranslation(*qApp));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), u"Перейти к:"_s);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Отмена"_s);
        QVERIFY(QCoreApplication::translate("QLineEdit", "&Undo").startsWith(u"&Отменить"_s));

        // The file dialog a field opens speaks Russian.
        auto window = open();
        QString cancel;
        // Collects the captions of the dialog's visible buttons, separated by "|", then rejects
        // the dialog so that browse() returns.
        ModalWatcher watcher([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
                    if (button->isVisible() && !button->text().isEmpty())
                        cancel += button->text() + u'|';
                dialog->reject();
            }
        });
        // Opens the dialog of the first file field; exactly one modal must appear.
        window->findChild<boxliftpad::FileNameEdit *>()->browse();
        QCOMPARE(watcher.seen.size(), 1);
        QVERIFY2(cancel.contains(u"Отмена"_s), qPrintable(cancel));
        window->close();
    }

    void browseButtonsTakeTheKeyboard()
    {
        auto window = open();
        const QList<boxliftpad::FileNameEdit *> fields = window->findChildren<boxliftpad::FileNameEdit *>();
        QCOMPARE(fields.size(), 3);
        int dialogs = 0;
        QString picked;
        // When picked is set, the dialog selects that file and is accepted; otherwise it is
        // rejected and the field is left unchanged.
        ModalWatcher watcher([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                ++dialogs;
                if (!picked.isEmpty()) {
                    dialog->selectFile(picked);
                    static_cast<QDialog *>(dialog)->accept();
                } else {
                    dialog->reject();
                }
            }
        });
        for (boxliftpad::FileNameEdit *field : fields) {
            const QString before = field->text();
            // Walks the focus chain past widgets that are hidden or take no Tab focus. The first
            // one left must be the field's own browse button.
            QWidget *after = field->nextInFocusChain();
            while (!(after->focusPolicy() & Qt::TabFocus) || !after->isVisible())
                after = after->nextInFocusChain();
            QCOMPARE(after, field->browseButton());

            // Tab from the field reaches its button, Shift+Tab goes back.
            // The window is active again after each dialog, so focus moves
            // as on screen.
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
            field->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(field, Qt::Key_Tab);
            QCOMPARE(window->focusWidget(), field->browseButton());
            // Focused, the button stands raised, so the focus shows.
            QVERIFY(!field->browseButton()->autoRaise());
            QTest::keyClick(field->browseButton(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(window->focusWidget(), field);
            QVERIFY(field->browseButton()->autoRaise());

            // Alt+Down in the field and Space on the button open the dialog;
            // a plain Down does not.
            const int seen = dialogs;
            QTest::keyClick(field, Qt::Key_Down);
            QTest::keyClick(field, Qt::Key_Down, Qt::AltModifier);
            QTRY_COMPARE(dialogs, seen + 1);
            QCOMPARE(field->text(), before);
            // picked is set just before Space, so the watcher accepts this file; the field's text
            // is compared with native separators undone. picked is then cleared for the next
            // field.
            picked = appDir_->filePath(u"chosen.txt"_s);
            QTest::keyClick(field->browseButton(), Qt::Key_Space);
            QTRY_COMPARE(dialogs, seen + 2);
            QCOMPARE(QDir::fromNativeSeparators(field->text()), picked);
            picked.clear();
        }
        window->close();
    }

    void enterOnConvertConverts_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }

    void enterOnConvertConverts()
    {
        QFETCH(int, key);
        FakeLauncher *launcher = nullptr;
        auto window = open(&launcher);
        // Empty settings and source files are created so that the fields name files that exist.
        QFile settings(appDir_->filePath(u"settings.ini"_s));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.close();
        QFile source(appDir_->filePath(u"report.txt"_s));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.close();
        // Source first, settings last: the order the fields stand in.
        const QList<boxliftpad::FileNameEdit *> fields = window->findChildren<boxliftpad::FileNameEdit *>();
        QCOMPARE(fields.size(), 3);
        // fields[1] is left as the window set it.
        fields[0]->setText(source.fileName());
        fields[2]->setText(settings.fileName());
        // In a terminal, where the launcher starts it.
        window->findChild<QCheckBox *>(boxliftpad::controls::kInTerminal)->setChecked(true);

        // Accepts any message box. Because `seen` records every visible modal, the later isEmpty
        // check means no modal of any kind was open on a tick.
        ModalWatcher watcher([](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                box->accept();
        });
        QPushButton *convert = buttonCaptioned(*window, u"Конвертировать"_s);
        QVERIFY(convert);
        convert->setFocus(Qt::TabFocusReason);
        // Return or Enter on the focused button must have launched once by the time keyClick
        // returns, and Space a second time.
        QTest::keyClick(convert, Qt::Key(key));
        QCOMPARE(launcher->starts, 1);
        QVERIFY(watcher.seen.isEmpty());
        QTest::keyClick(convert, Qt::Key_Space);
        QCOMPARE(launcher->starts, 2);
        window->close();
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot. The included moc file compiles
// the Q_OBJECT class defined in this .cpp.
QTEST_MAIN(LookTest)
#include "qt_look_test.moc"
