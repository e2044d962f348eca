#pragma once

#include <QString>

#include <stdexcept>

namespace boxliftpad {

// The one error type that the shell's platform operations raise: file errors,
// an invalid whole number, a refused file name, a failed converter start.
// It ends the handler that is running; the window catches it and shows its
// message in its error box, and stays open.
class ShellError : public std::runtime_error {
public:
    explicit ShellError(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message) {}

    const QString &message() const noexcept { return message_; }

private:
    QString message_;
};

} // namespace boxliftpad
