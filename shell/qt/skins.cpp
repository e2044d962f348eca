#include "skins.h"

#include "window_ops.h"

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace boxliftpad {

namespace {

QPalette builtInDarkPalette();

// The widget style the built-in skin and the style sheets are drawn over.
const QString kBaseStyle = u"Fusion"_s;

// Marks a file-name field coloured as naming a missing file.
constexpr char kMissingFileProperty[] = "missingFile";

// Least contrast that keeps text readable.
constexpr double kReadableContrast = 4.5;

// Horizontal room around a tab's caption. The styles' own 24 pixels leave
// the window's five captions no room at its minimum width of 600 pixels.
constexpr int kTabCaptionSpace = 10;

// A widget style drawn as its base style, with narrower tabs.
class CompactTabsStyle : public QProxyStyle {
public:
    CompactTabsStyle(QStyle *base, const QString &name) : QProxyStyle(base), name_(name) {}

    QString key() const { return name_; }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return kTabCaptionSpace;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    QString name_;
};

QString readText(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

double relativeLuminance(const QColor &colour)
{
    const auto linear = [](float channel) {
        return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor mix(const QColor &from, const QColor &to, double share)
{
    const auto channel = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

QWidgetList missingFileFields()
{
    QWidgetList fields;
    for (QWidget *widget : QApplication::allWidgets())
        if (widget->property(kMissingFileProperty).toBool())
            fields.append(widget);
    return fields;
}

// Contrast ratio of two colours, from 1 (the same lightness) to 21 (black on
// white). Text wants 4.5 or more.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

namespace {

// The desktop's palette judged once, before a skin replaces it.
std::optional<bool> &desktopDark()
{
    static std::optional<bool> dark;
    return dark;
}

} // namespace

bool SkinManager::desktopIsDark()
{
    if (!desktopDark())
        desktopDark() = QApplication::palette().color(QPalette::Window).lightness() < 128;
    return *desktopDark();
}

void SkinManager::setDesktopDark(bool dark) { desktopDark() = dark; }

MissingFileColors missingFileColors(const QPalette &field, bool builtInSkin)
{
    if (builtInSkin)
        return {QColor::fromRgb(kMissingFileRgb), SkinManager::builtInPalette().color(QPalette::Text)};
    // On white, a share of 34/255 gives exactly the built-in pink; a dark
    // field needs a stronger share for the tint to show at all.
    const QColor base = field.color(QPalette::Base);
    const double share = base.lightnessF() >= 0.5 ? 34.0 / 255.0 : 0.3;
    const QColor background = mix(base, QColor(255, 0, 0), share);
    QColor text = field.color(QPalette::Text);
    if (contrastRatio(text, background) < kReadableContrast) {
        const QColor black(0, 0, 0);
        const QColor white(255, 255, 255);
        text = contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
    }
    return {background, text};
}

QString SkinManager::builtInName() { return u"iOS4 (внутренний)"_s; }

namespace {

// The colours a built-in palette is made of; the roles they fill are the
// same in the light skin and its dark variant.
struct SkinColours
{
    QColor text, window, base, button, accent, faded;
    QColor light, midlight, dark, mid, shadow;
    QColor link, linkVisited, alternateBase, toolTipBase;
};

QPalette paletteOf(const SkinColours &c)
{
    QPalette palette;
    const struct {
        QPalette::ColorRole role;
        QColor colour;
    } roles[] = {
        {QPalette::WindowText, c.text},
        {QPalette::Button, c.button},
        {QPalette::Light, c.light},
        {QPalette::Midlight, c.midlight},
        {QPalette::Dark, c.dark},
        {QPalette::Mid, c.mid},
        {QPalette::Text, c.text},
        {QPalette::BrightText, QColor(0xff, 0xff, 0xff)},
        {QPalette::ButtonText, c.text},
        {QPalette::Base, c.base},
        {QPalette::Window, c.window},
        {QPalette::Shadow, c.shadow},
        {QPalette::Highlight, c.accent},
        {QPalette::HighlightedText, QColor(0xff, 0xff, 0xff)},
        {QPalette::Link, c.link},
        {QPalette::LinkVisited, c.linkVisited},
        {QPalette::AlternateBase, c.alternateBase},
        {QPalette::ToolTipBase, c.toolTipBase},
        {QPalette::ToolTipText, c.text},
        {QPalette::PlaceholderText, c.faded},
    };
    for (const auto &entry : roles)
        palette.setColor(QPalette::All, entry.role, entry.colour);
    // Disabled text stays legible but is set apart from enabled text.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, c.faded);
    palette.setColor(QPalette::Disabled, QPalette::Base, c.window);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    return palette;
}

// The dark variant's colours: the light skin's roles on a dark slate window.
QPalette builtInDarkPalette()
{
    SkinColours c;
    c.text = QColor(0xe3, 0xe8, 0xef);
    c.window = QColor(0x2a, 0x2f, 0x37);
    c.base = QColor(0x1d, 0x21, 0x27);
    c.button = QColor(0x35, 0x3c, 0x46);
    c.accent = QColor(0x3d, 0x86, 0xdc);
    c.faded = QColor(0x8a, 0x94, 0xa3);
    c.light = QColor(0x4a, 0x52, 0x5e);
    c.midlight = QColor(0x3e, 0x45, 0x50);
    c.dark = QColor(0x16, 0x19, 0x1e);
    c.mid = QColor(0x4f, 0x59, 0x68);
    c.shadow = QColor(0x0b, 0x0d, 0x10);
    c.link = QColor(0x8a, 0xb8, 0xf0);
    c.linkVisited = QColor(0xc0, 0x9c, 0xf0);
    c.alternateBase = QColor(0x25, 0x2a, 0x31);
    c.toolTipBase = QColor(0x3a, 0x3a, 0x30);
    return paletteOf(c);
}

} // namespace

QPalette SkinManager::builtInPalette(bool dark)
{
    if (dark)
        return builtInDarkPalette();
    // The colours of the built-in style sheet: a light blue-grey window,
    // white fields, dark slate text and blue accents.
    SkinColours c;
    c.text = QColor(0x1f, 0x2a, 0x3a);
    c.window = QColor(0xee, 0xf1, 0xf6);
    c.base = QColor(0xff, 0xff, 0xff);
    c.button = QColor(0xe6, 0xeb, 0xf2);
    c.accent = QColor(0x2f, 0x74, 0xc8);
    c.faded = QColor(0x7a, 0x84, 0x93);
    c.light = QColor(0xff, 0xff, 0xff);
    c.midlight = QColor(0xf4, 0xf6, 0xf9);
    c.dark = QColor(0x8c, 0x96, 0xa3);
    c.mid = QColor(0xa9, 0xb4, 0xc4);
    c.shadow = QColor(0x4b, 0x55, 0x63);
    c.link = QColor(0x0b, 0x4f, 0xa8);
    c.linkVisited = QColor(0x6a, 0x3f, 0xa0);
    c.alternateBase = QColor(0xf3, 0xf5, 0xf9);
    c.toolTipBase = QColor(0xff, 0xff, 0xf0);
    return paletteOf(c);
}

QStringList SkinManager::availableSkins() const
{
    QStringList skins{builtInName()};
    for (const QString &key : QStyleFactory::keys())
        if (!skins.contains(key))
            skins.append(key);
    if (!directory_.isEmpty()) {
        const QDir dir(directory_);
        const QFileInfoList sheets =
            dir.entryInfoList({u"*.qss"_s}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &sheet : sheets)
            if (!skins.contains(sheet.completeBaseName()))
                skins.append(sheet.completeBaseName());
    }
    return skins;
}

QString SkinManager::styleSheetFile(const QString &name) const
{
    if (directory_.isEmpty())
        return QString();
    const QString path = QDir(directory_).filePath(name + u".qss"_s);
    return QFileInfo(path).isFile() ? path : QString();
}

void SkinManager::applyLook(const QString &styleKey, const QString &styleSheet, bool builtIn, bool dark)
{
    const auto *shown = dynamic_cast<const CompactTabsStyle *>(QApplication::style());
    if (!shown || shown->key().compare(styleKey, Qt::CaseInsensitive) != 0) {
        if (QStyle *style = QStyleFactory::create(styleKey))
            QApplication::setStyle(new CompactTabsStyle(style, styleKey));
    }
    // The built-in skin brings every colour of its own. The others take the
    // desktop's: a palette with no role set follows the desktop and style.
    QApplication::setPalette(builtIn ? builtInPalette(dark) : QPalette());
    qApp->setStyleSheet(styleSheet);
    builtInShown_ = builtIn;
    darkShown_ = builtIn && dark;
    recolourMissingFileFields();
}

void SkinManager::setSkinName(const QString &name)
{
    name_ = name;
    if (name == builtInName()) {
        const bool dark = desktopIsDark();
        applyLook(kBaseStyle, readText(dark ? u":/skins/builtin-dark.qss"_s : u":/skins/builtin.qss"_s), true, dark);
        return;
    }
    for (const QString &key : QStyleFactory::keys()) {
        if (key == name) {
            applyLook(key, QString(), false, false);
            return;
        }
    }
    const QString sheet = styleSheetFile(name);
    if (!sheet.isEmpty())
        applyLook(kBaseStyle, readText(sheet), false, false);
}

void SkinManager::fillMenu(QMenu *menu)
{
    menu->clear();
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    const QStringList skins = availableSkins();
    for (qsizetype i = 0; i < skins.size(); ++i) {
        // A menu cannot be told where to start a new column, so every
        // twenty items are set apart by a separator instead.
        if (i > 0 && i % kItemsPerColumn == 0)
            menu->addSeparator();
        QAction *item = menu->addAction(skins[i]);
        item->setCheckable(true);
        item->setChecked(skins[i] == name_);
        group->addAction(item);
        const QString skin = skins[i];
        QObject::connect(item, &QAction::triggered, menu, [this, skin] { setSkinName(skin); });
    }
}

void SkinManager::showMissingFile(QWidget *field, bool missing) const
{
    field->setProperty(kMissingFileProperty, missing);
    // Without a sheet of its own the field shows the skin's colours, which
    // the tint is taken from.
    field->setStyleSheet(QString());
    if (!missing)
        return;
    field->ensurePolished();
    // The dark built-in skin tints its fields as any dark skin does.
    const MissingFileColors colours = missingFileColors(field->palette(), builtInShown_ && !darkShown_);
    field->setStyleSheet(u"QLineEdit { background-color: %1; color: %2; }"_s.arg(colours.background.name(),
                                                                                  colours.text.name()));
}

void SkinManager::recolourMissingFileFields() const
{
    for (QWidget *field : missingFileFields())
        showMissingFile(field, true);
}

} // namespace boxliftpad
