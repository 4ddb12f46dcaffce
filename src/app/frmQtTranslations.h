#pragma once

#include <string>

// Qt's own texts (the buttons and labels of its file dialogs) in the program's language:
// qtbase_<code>.qm from Qt's translations folder, the code being the language file's name
// ("cs" for cs.xml). With no such file, or no language file, Qt speaks English.
// Replaces the Qt translation installed before; on the user-interface thread.
void LoadQtTranslations(const std::string& languageFile);
// The Qt translation file for `languageFile`, or empty when Qt has none.
std::string QtTranslationFile(const std::string& languageFile);
