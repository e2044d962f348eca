// The file layers under the shell: code pages, line lists, the header line
// around the settings file, the INI layer and safe file replacement.

#include "codepage.h"
#include "filesys.h"
#include "inifile.h"
#include "linelist.h"
#include "shell_error.h"
#include "support.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <limits>
#include <sys/resource.h>

namespace boxliftpad::testing {
namespace {

QByteArray allBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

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
    // Characters the code page lacks, a surrogate pair among them, become "?".
    EXPECT_EQ(encodeCp1251(QStringLiteral("a€中😀b")), QByteArray("a\x88??b"));
}

TEST(LineList, SplitsAtEveryKindOfLineEnd)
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

class FileTest : public ::testing::Test {
protected:
    QString path(const char *name) const { return tmp.path() + u'/' + QString::fromLatin1(name); }
    QTemporaryDir tmp;
};

TEST_F(FileTest, LoadThenSaveKeepsEveryByteAndEndsEachLineWithCrLf)
{
    // Every byte but the line ends, the undefined 0x98 and the code page 866
    // caption bytes included.
    QByteArray line = allBytes();
    line.replace('\n', QByteArray()).replace('\r', QByteArray());
    const QString name = path("any.ini");
    writeBytes(name, "UpTH=1\n" + line + "\rTextCaption={\x92\xA0\xA1\xAB. }");

    LineList list;
    list.loadFromFile(name);
    ASSERT_EQ(list.count(), 3);
    list.saveToFile(name);
    EXPECT_EQ(readBytes(name), "UpTH=1\r\n" + line + "\r\nTextCaption={\x92\xA0\xA1\xAB. }\r\n");

    LineList().saveToFile(name);
    EXPECT_EQ(readBytes(name), QByteArray());
}

TEST_F(FileTest, LoadAndSaveFailuresNameTheFile)
{
    const QString missing = path("missing/x.ini");
    LineList list;
    try {
        list.loadFromFile(missing);
        FAIL() << "no error";
    } catch (const ShellError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(missing)))
            << e.what();
        EXPECT_GT(e.message().size(), QStringLiteral("Cannot open file \"%1\". ").arg(missing).size());
    }
    try {
        list.saveToFile(missing);
        FAIL() << "no error";
    } catch (const ShellError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(missing)))
            << e.what();
    }
}

TEST_F(FileTest, ReplacingKeepsPermissionsAndAFailedWriteLeavesTheOldFile)
{
    const QString name = path("keep.ini");
    writeBytes(name, "old");
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(name, perms));
    ASSERT_FALSE(replaceFileContents(name, "new contents"));
    EXPECT_EQ(readBytes(name), "new contents");
    EXPECT_EQ(QFileInfo(name).permissions() & 0x7077, perms);

    // A file size limit makes the write fail as a full disk would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto failure = replaceFileContents(name, QByteArray(100, 'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(failure);
    EXPECT_EQ(readBytes(name), "new contents");
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.ini")});
}

TEST_F(FileTest, HeaderLineComesOffAgainAlsoWhenTheWorkFails)
{
    const QString name = path("s.ini");
    writeBytes(name, "UpTH=1\nLeftTH=0");

    withHeaderLine(name, [&] { EXPECT_EQ(readBytes(name), "[]\r\nUpTH=1\r\nLeftTH=0\r\n"); });
    EXPECT_EQ(readBytes(name), "UpTH=1\r\nLeftTH=0\r\n");

    EXPECT_THROW(withHeaderLine(name, [] { throw ShellError(QStringLiteral("boom")); }), ShellError);
    EXPECT_EQ(readBytes(name), "UpTH=1\r\nLeftTH=0\r\n");

    // A header left behind by an earlier interrupted access goes as well; a
    // first line that only resembles it stays.
    writeBytes(name, "[]\r\nUpTH=1\r\n");
    withHeaderLine(name, [] {});
    EXPECT_EQ(readBytes(name), "UpTH=1\r\n");
    writeBytes(name, "[] \r\nUpTH=1\r\n");
    removeHeaderLine(name);
    EXPECT_EQ(readBytes(name), "[] \r\nUpTH=1\r\n");
}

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

    try {
        strToInt(QStringLiteral("abc"));
        FAIL() << "no error";
    } catch (const ShellError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'abc' is not a valid integer value"));
    }
}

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

    EXPECT_EQ(extractFilePath(QStringLiteral("/opt/bx/boxliftpad")), QStringLiteral("/opt/bx/"));
    EXPECT_EQ(extractFilePath(QStringLiteral("boxliftpad")), QString());
    EXPECT_TRUE(isValidFileNameText(QStringLiteral("/d/<a|b>?.txt")));
    EXPECT_FALSE(isValidFileNameText(QStringLiteral("/d/a") + QChar(u'\0')));
    EXPECT_TRUE(isBlank(QStringLiteral(" \t\r\n")));
    EXPECT_FALSE(isBlank(QStringLiteral(" x ")));
}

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
    const IniFile ini(name);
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
    EXPECT_EQ(ini.readString(QStringLiteral("DIMENSIONS"), QStringLiteral("Long"), {}),
              QString(2047, u'v'));

    EXPECT_EQ(ini.readInteger(QStringLiteral("DIMENSIONS"), QStringLiteral("Width"), 600), 1000);
    EXPECT_EQ(ini.readInteger(QStringLiteral("DIMENSIONS"), QStringLiteral("Bad"), 600), 600);
    EXPECT_EQ(ini.readInteger(QStringLiteral("DIMENSIONS"), QStringLiteral("None"), 600), 600);
    EXPECT_EQ(IniFile(path("none.ini")).readString(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("d")),
              QStringLiteral("d"));
}

TEST_F(FileTest, IniWritesInPlaceAppendsAndCreates)
{
    const QString name = path("w.ini");
    IniFile ini(name);
    ini.writeString(QStringLiteral("FOLDERS"), QStringLiteral("FileNameTable"), QStringLiteral("/т.txt"));
    ini.writeInteger(QStringLiteral("DIMENSIONS"), QStringLiteral("Width"), 700);
    ini.writeString(QStringLiteral("FOLDERS"), QStringLiteral("FileNameHtml"), QStringLiteral(" x "));
    EXPECT_EQ(readBytes(name), "[FOLDERS]\r\nFileNameTable=/\xF2.txt\r\nFileNameHtml= x \r\n"
                               "[DIMENSIONS]\r\nWidth=700\r\n");

    writeBytes(name, "; kept\n[a]\nk = old ; note\n\n[B]\nz=1\n");
    IniFile other(name);
    other.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("new"));
    other.writeString(QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("added"));
    other.writeString(QStringLiteral("c"), QStringLiteral("q"), QString());
    EXPECT_EQ(readBytes(name), "; kept\r\n[a]\r\nK=new\r\n\r\nn=added\r\n[B]\r\nz=1\r\n[c]\r\nq=\r\n");

    IniFile nowhere(path("missing/w.ini"));
    try {
        nowhere.writeString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
        FAIL() << "no error";
    } catch (const ShellError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + path("missing/w.ini"));
    }
}

} // namespace
} // namespace boxliftpad::testing
