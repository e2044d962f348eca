#pragma once

#include <QStringList>

namespace boxliftpad {

// The answers of one question as its buttons show them: each with an Alt
// letter that no other answer of the question takes, the first such letter
// of its text; an "&" of the answer itself (a file name may hold one) is
// shown as it is. "Открыть файл" and "Отмена" would otherwise share "О",
// and an Alt key two buttons share only moves the focus between them.
QStringList answersWithMnemonics(const QStringList &answers);

// The Russian letter on the key that gives `latin` on a Latin layout (the
// ЙЦУКЕН keys over QWERTY: "r" is "к", "," is "б"), lower case; a null
// character for a key that has none. Alt letters of Russian captions then
// work whichever layout is on.
QChar russianLetterOnKey(QChar latin);

} // namespace boxliftpad
