// The file layers under the shell: code pages, lines, the INI layer, the
// configuration file's encoding, the settings document and safe file
// replacement.

#include "codepage.h"
#include "filesys.h"
#include "inifile.h"
#include "settings_document.h"
#include "shell_error.h"
#include "support.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <limits>
#include <sys/resource.h>

namespace boxliftpad::testing {
namespace {

// The 256 byte values 0 to 255 in ascending order.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

// Every byte value, defined in the code page or not, must decode and encode back unchanged, so the
// mapping loses nothing.
TEST(CodePage, EveryByteSurvivesDecodeAndEncode)
{
    const QByteArray bytes = allBytes();
    EXPECT_EQ(encodeCp1251(decodeCp1251(bytes)), bytes);
    EXPECT_EQ(encodeCp866(decodeCp866(bytes)), bytes);
}

TEST(CodePage, DecodesAndEncodesCyrillic)
{
    EXPECT_EQ(decodeCp866("\x92\xA0\xA1\xAB"), QStringLiteral("Табл"));
    EXPECT_EQ(encodeCp866(QStringLiteral("Шш")), QByteArray("\x98\xE8"));
    EXPECT_EQ(decodeCp1251("\xC0\xFF\xA8"), QStringLiteral("АяЁ"));
    // Characters the code page lacks, a surrogate pair among them, become "?";
    // asked first, they are named once each.
    EXPECT_EQ(encodeCp1251(QStringLiteral("a€中😀b")), QByteArray("a\x88??b"));
    // Each outside character is named once, in the order it first appears; the euro sign is left
    // out because, as the line above expects, code page 1251 gives it a byte.
    EXPECT_EQ(charactersOutsideCp1251(QStringLiteral("a€中😀b中")), QStringLiteral("中😀"));
    // For code page 866 only the euro sign is expected, so the other two characters count as
    // fitting that page.
    EXPECT_EQ(charactersOutsideCp866(QStringLiteral("a€Ё№")), QStringLiteral("€"));
    // The check still passes with the control character U+0098 appended.
    EXPECT_TRUE(fitsCp1251(QStringLiteral("Ёё №") + QChar(0x98)));
}

// A CR LF pair, a lone CR and a lone LF each end one line, and a last line end adds no empty line;
// LF followed by CR is two ends, so "a\n\rb" gives a, an empty line, then b.
TEST(Lines, SplitAtEveryKindOfLineEnd)
{
    const struct {
        const char *text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"\r\n", {""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc\r\n\r\nd", {"a", "b", "c", "", "d"}},
        {"a\n\r\n", {"a", ""}},
        {"a\n\rb", {"a", "", "b"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitLines(QString::fromLatin1(c.text)), c.lines) << c.text;
}

// Each test gets its own fresh temporary directory; path() only joins a name under it, so
// "missing/x.ini" names a file in a folder that does not exist.
class FileTest : public ::testing::Test {
protected:
    QString path(const char *name) const { return tmp.path() + u'/' + QString::fromLatin1(name); }
    QTemporaryDir tmp;
};

TEST_F(FileTest, SettingsDocumentKeepsEveryByteAndEndsEachLineWithCrLf)
{
    // Every byte but the line ends, the undefined 0x98 and the code page 866
    // caption bytes included.
    QByteArray line = allBytes();
    // With both line-end bytes taken out, the 254 bytes left stay on one line.
    line.replace('\n', QByteArray()).replace('\r', QByteArray());
    const QByteArray text = "UpTH=1\n" + line + "\rTextCaption={\x92\xA0\xA1\xAB. }";
    const SettingsDocument document = SettingsDocument::fromBytes(text);
    // A lone LF and a lone CR both come back as CR LF, and CR LF is added after the last line.
    EXPECT_EQ(document.bytes(), "UpTH=1\r\n" + line + "\r\nTextCaption={\x92\xA0\xA1\xAB. }\r\n");
    EXPECT_EQ(SettingsDocument().bytes(), QByteArray());
    // An empty document writes no bytes, and neither does one holding only an empty header.
    EXPECT_EQ(SettingsDocument::fromBytes("[]\r\n").bytes(), QByteArray()) << "a leftover header goes";
}

TEST_F(FileTest, SettingsDocumentReplacesKeysAboveTheFirstHeaderAndAddsThemThere)
{
    const struct {
        QByteArray file;
        QByteArray afterSettingUpTHAndRecode;
        const char *upTH; // as read before the change
    } cases[] = {
        {"", "UpTH=5\r\nRecode=3\r\n", "dflt"},
        {"; c\nupth = 1 ; x\n\nUpTH=2", "; c\r\nUpTH=5\r\n\r\nUpTH=2\r\nRecode=3\r\n", "1 ; x"},
        {"LeftTH=0\n[more]\nUpTH=9\n", "LeftTH=0\r\nUpTH=5\r\nRecode=3\r\n[more]\r\nUpTH=9\r\n", "dflt"},
        {" [x]\nUpTH=9", "UpTH=5\r\nRecode=3\r\n [x]\r\nUpTH=9\r\n", "dflt"},
        {"[]\r\n[]\r\nUpTH=9\r\n", "UpTH=5\r\nRecode=3\r\n[]\r\nUpTH=9\r\n", "dflt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        SettingsDocument document = SettingsDocument::fromBytes(c.file);
        EXPECT_EQ(document.value(QStringLiteral("UpTH"), QStringLiteral("dflt")), QString::fromLatin1(c.upTH));
        document.setValue(QStringLiteral("UpTH"), QStringLiteral("5"));
        document.setValue(QStringLiteral("Recode"), QStringLiteral("3"));
        EXPECT_EQ(document.bytes(), c.afterSettingUpTHAndRecode);
    }
}

// Each expected message embeds the full path through arg and ends with the system's reason, here
// the missing folder.
TEST_F(FileTest, SettingsDocumentReadAndWriteFailuresNameTheFile)
{
    const QString missing = path("missing/x.ini");
    try {
        SettingsDocument::read(missing);
        FAIL() << "no error";
    } catch (const ShellError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Не удалось прочитать файл «%1»: нет такого файла или папки.").arg(missing));
    }
    try {
        SettingsDocument().write(missing);
        FAIL() << "no error";
    } catch (const ShellError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Не удалось записать файл «%1»: нет такого файла или папки.").arg(missing));
    }
}

// Empty and comment-only texts pass, as do a byte order mark, keys in any case and an unknown key
// beside a known one; a line that is not key=value, texts with no known key, an empty key or a key
// with a space inside are rejected.
TEST(SettingsText, IsTellsASettingsFileFromOtherTexts)
{
    const struct {
        QByteArray bytes;
        bool settings;
    } cases[] = {
        {"", true},
        {"; only comments\r\n\r\n", true},
        {"UpTH=1\r\n", true},
        {"\xEF\xBB\xBFupth = 1\nFoo=2\n", true}, // any case, a mark, an unknown key beside a known one
        {"[]\r\nRecode=1\r\n", true},
        {"UpTH=1\r\nthis is prose\r\n", false},
        {"#!/bin/sh\nexec boxlift \"$@\"\n", false},
        {"Name=x\nExec=y\n", false},
        {"=1\n", false},
        {"Up TH=1\n", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(looksLikeSettingsText(c.bytes), c.settings) << c.bytes.toStdString();
}

TEST_F(FileTest, ReplacingKeepsPermissionsAndAFailedWriteLeavesTheOldFile)
{
    const QString name = path("keep.ini");
    writeBytes(name, "old");
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(name, perms));
    // A false return means success; the failing call below returns something that tests true.
    ASSERT_FALSE(replaceFileContents(name, "new contents"));
    EXPECT_EQ(readBytes(name), "new contents");
    // Mask 0x7077 keeps the owner, group and other bits and drops Qt's user bits, which depend on
    // who runs the test; 0x6040 must come through exactly.
    EXPECT_EQ(QFileInfo(name).permissions() & 0x7077, perms);

    // A file size limit makes the write fail as a full disk would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // A 4-byte limit is well under the 100 bytes written below.
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto failure = replaceFileContents(name, QByteArray(100, 'x'));
    // Restored before any check, so the following tests write normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(failure);
    EXPECT_EQ(readBytes(name), "new contents");
    // Only keep.ini remains: the failed replacement leaves no temporary file beside it.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.ini")});
}

// Decimal takes an optional sign, and hex takes 0x, 0X or $; hex is a 32-bit pattern, so $FFFFFFFF
// is -1, while 2147483648 in decimal and hex wider than 32 bits are rejected, as are spaces,
// trailing letters, bare prefixes and empty text.
TEST(Numbers, WholeNumberForms)
{
    const struct {
        const char *text;
        std::optional<int> value;
    } cases[] = {
        {"600", 600},         {"-5", -5},          {"+7", 7},
        {"0x3E8", 1000},      {"0X3e8", 1000},     {"$3E8", 1000},
        {"$FFFFFFFF", -1},    {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", {}},   {"", {}},            {"-", {}},
        {"0x", {}},           {"$", {}},           {"12a", {}},
        {"1 2", {}},          {" 1", {}},          {"0x1FFFFFFFF", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tryStrToInt(QString::fromLatin1(c.text)), c.value) << c.text;

    // strToInt throws a ShellError that quotes the text it rejects.
    try {
        strToInt(QStringLiteral("abc"));
        FAIL() << "no error";
    } catch (const ShellError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Значение «abc» — не целое число."));
    }
}

// Only the last part's last dot counts: a dot in a folder name is ignored, a name that starts with
// a dot is all extension, and a trailing dot is replaced.
TEST(FileNames, ExtensionsAndDirectories)
{
    const struct {
        const char *path, *withHtml;
    } cases[] = {
        {"/d/report.txt", "/d/report.html"},
        {"/d/report", "/d/report.html"},
        {"/d.v2/report", "/d.v2/report.html"},
        {"/d/a.b.txt", "/d/a.b.html"},
        {"/d/page.html", "/d/page.html"},
        {"/d/.profile", "/d/.html"},
        {"name.", "name.html"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(changeFileExt(QString::fromLatin1(c.path), QStringLiteral(".html")),
                  QString::fromLatin1(c.withHtml))
            << c.path;

    // The trailing slash is kept, and a bare name has no folder part.
    EXPECT_EQ(extractFilePath(QStringLiteral("/opt/bx/boxliftpad")), QStringLiteral("/opt/bx/"));
    EXPECT_EQ(extractFilePath(QStringLiteral("boxliftpad")), QString());
    // Characters such as <, |, > and ? pass, while an embedded NUL does not.
    EXPECT_TRUE(isValidFileNameText(QStringLiteral("/d/<a|b>?.txt")));
    EXPECT_FALSE(isValidFileNameText(QStringLiteral("/d/a") + QChar(u'\0')));
    EXPECT_TRUE(isBlank(QStringLiteral(" \t\r\n")));
    EXPECT_FALSE(isBlank(QStringLiteral(" x ")));
}

// Section names match in any case with spaces inside the brackets trimmed, keys and values are
// trimmed, the first of duplicate keys wins, commented lines and keys above the first section are
// not read, and an empty value is returned as empty rather than the default.
TEST_F(FileTest, IniReadsValuesOfItsSectionsOnly)
{
    const QString name = path("r.ini");
    writeBytes(name, "top=0\r\n"
                     "[Folders]\r\n"
                     "  FileNameTable  =  /a b/c.txt  \r\n"
                     "filenametable=second\r\n"
                     "; Width=1\r\n"
                     "Empty=\r\n"
                     "Cyr=\xD2\xE0\xE1\xEB\r\n"
                     "[ dimensions ]\n"
                     "Width=$3E8\n"
                     "Bad=12px\n"
                     "Long=" + QByteArray(3000, 'v') + "\n");
    const auto read = readConfigFile(name);
    ASSERT_TRUE(read);
    const IniDocument &ini = *read;
    const struct {
        const char *section, *key;
        QString expected;
    } cases[] = {
        {"FOLDERS", "FileNameTable", QStringLiteral("/a b/c.txt")},
        {"FOLDERS", "Empty", QString()},
        {"FOLDERS", "Cyr", QStringLiteral("Табл")},
        {"FOLDERS", "Width", QStringLiteral("dflt")},
        {"FOLDERS", "top", QStringLiteral("dflt")},
        {"DIMENSIONS", "width", QStringLiteral("$3E8")},
        {"VIEW", "Width", QStringLiteral("dflt")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ini.readString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                 QStringLiteral("dflt")),
                  c.expected)
            << c.section << '/' << c.key;
    // Values longer than 2047 characters are cut to 2047.
    EXPECT_EQ(ini.readString(QStringLiteral("DIMENSIONS"), QStringLiteral("Long"), {}),
              QString(2047, u'v'));

    // Uses the number forms tested above, so $3E8 gives 1000; an unparsable "12px" and a missing
    // key both fall back to 600.
    EXPECT_EQ(ini.readInteger(QStringLiteral("DIMENSIONS"), QStringLiteral("Width"), 600), 1000);
    EXPECT_EQ(ini.readInteger(QStringLiteral("DIMENSIONS"), QStringLiteral("Bad"), 600), 600);
    EXPECT_EQ(ini.readInteger(QStringLiteral("DIMENSIONS"), QStringLiteral("None"), 600), 600);
    // A missing file yields an empty document, so every read gives its default.
    EXPECT_EQ(readConfigFile(path("none.ini"))->readString(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("d")),
              QStringLiteral("d"));
}

// A new section goes at the end in the order first written, and a value keeps its spaces as given.
TEST_F(FileTest, IniWritesInPlaceAppendsAndCreates)
{
    IniDocument ini;
    ini.writeString(QStringLiteral("FOLDERS"), QStringLiteral("FileNameTable"), QStringLiteral("/т.txt"));
    ini.writeInteger(QStringLiteral("DIMENSIONS"), QStringLiteral("Width"), 700);
    ini.writeString(QStringLiteral("FOLDERS"), QStringLiteral("FileNameHtml"), QStringLiteral(" x "));
    EXPECT_EQ(ini.lines(), (QStringList{QStringLiteral("[FOLDERS]"), QStringLiteral("FileNameTable=/т.txt"),
                                        QStringLiteral("FileNameHtml= x "), QStringLiteral("[DIMENSIONS]"),
                                        QStringLiteral("Width=700")}));

    IniDocument other(splitLines(QStringLiteral("; kept\n[a]\nk = old ; note\n\n[B]\nz=1\n")));
    other.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("new"));
    other.writeString(QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("added"));
    other.writeString(QStringLiteral("c"), QStringLiteral("q"), QString());
    // The matched key line is rewritten with the new spelling and without its comment, a new key
    // goes after the section's last line, blank ones included, an empty value writes "q=", and
    // other lines stay.
    EXPECT_EQ(other.lines().join(u'|'), QStringLiteral("; kept|[a]|K=new||n=added|[B]|z=1|[c]|q="));
}

// The whole file is Windows-1251 without a mark when every character fits; otherwise, as the
// expected bytes show for the accented and Chinese names, it is all UTF-8 after a byte order mark,
// and each form reads back to the same value.
TEST_F(FileTest, ConfigFileIsWindows1251WhileEverythingFitsAndUtf8WithAMarkOtherwise)
{
    const QString name = path("c.cfg");
    const struct {
        QString value;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("/док/a.txt"), "[F]\r\nK=/\xE4\xEE\xEA/a.txt\r\n"},
        {QStringLiteral("/résumé ü.txt"), "\xEF\xBB\xBF[F]\r\nK=/r\xC3\xA9sum\xC3\xA9 \xC3\xBC.txt\r\n"},
        {QStringLiteral("/док/中.txt"), "\xEF\xBB\xBF[F]\r\nK=/\xD0\xB4\xD0\xBE\xD0\xBA/\xE4\xB8\xAD.txt\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        IniDocument ini;
        ini.writeString(QStringLiteral("F"), QStringLiteral("K"), c.value);
        writeConfigFile(name, ini);
        EXPECT_EQ(readBytes(name), c.bytes);
        EXPECT_EQ(readConfigFile(name)->readString(QStringLiteral("F"), QStringLiteral("K"), {}), c.value);
    }

    // A file that exists but can't be read is told apart from a missing one.
    QDir().mkpath(path("folder.cfg"));
    QString reason;
    EXPECT_FALSE(readConfigFile(path("folder.cfg"), &reason));
    EXPECT_FALSE(reason.isEmpty());
    try {
        writeConfigFile(path("missing/w.cfg"), IniDocument());
        FAIL() << "no error";
    } catch (const ShellError &e) {
        // The reason, in Russian, follows the name.
        EXPECT_EQ(e.message(), QStringLiteral("Не удалось записать файл «%1»: нет такого файла или папки.")
                                   .arg(path("missing/w.cfg")));
    }
}

} // namespace
} // namespace boxliftpad::testing
