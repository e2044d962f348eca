#pragma once

// Qt's own texts (dialog buttons, file dialogs, the edit menus of text
// fields) in Russian, to match the window, whatever the user's locale.

class QCoreApplication;

namespace boxliftpad {

// Loads Qt's Russian translation from Qt's translations directory, else from
// a "translations" directory beside the executable, and installs it in the
// application, which owns it. Returns false when neither holds it; Qt's
// texts then stay in English.
bool installQtTranslation(QCoreApplication &app);

} // namespace boxliftpad
